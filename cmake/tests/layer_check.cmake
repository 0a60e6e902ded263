# Configures the layer fixture once per case and checks that the layer rule of QuorvelCommon.cmake
# accepts the legal project and refuses each breach with a message naming it.
#   cmake -DQV_COMMON_CMAKE=<QuorvelCommon.cmake> -DWORK=<scratch folder> -P layer_check.cmake
# The fixture is configured from a copy whose path holds folders named "src" and after layers, as a
# checkout under ~/src or ~/app/core does: only the folders below the project's root may count.
cmake_policy(SET CMP0007 NEW)
file(REMOVE_RECURSE ${WORK})
set(fixture ${WORK}/src/app/core/quorvel)
file(COPY ${CMAKE_CURRENT_LIST_DIR}/layer-fixture/ DESTINATION ${fixture})
set(build ${fixture}/build)

# case | the breach message expected ("" for none)
set(cases
    "legal|"
    "upward|fx_engine (engine) links fx_runtime of the later layer runtime"
    "upward_interface|fx_core (core/base) links fx_platform of the later layer platform"
    "foreign_internal|fx_runtime (runtime) links fx_engine_internal, internal to the engine layer"
    "foreign_internal_test|fx_runtime_test (runtime) links fx_engine_internal, internal to the engine layer"
    "product_internal|fx_core (core/base) links fx_core_internal: a layer library may not use"
    "undeclared_upward|fx_platform_plain (platform) links fx_ui_plain of the later layer ui"
    "qt|fx_runtime (runtime) links Qt6::Core: the runtime layer has no Qt"
    "private_include|fx_core (core/base) includes ${fixture}/engine/src, private to the engine layer"
    "later_include|fx_engine (engine) includes ${fixture}/ui/include of the later layer ui"
    "later_generated_include|fx_engine (engine) includes ${build}/ui/generated of the later layer ui"
    "private_generated_include|fx_platform (platform) includes ${build}/core/base/src, private to the core/base layer"
    "domain_upward|fx_core (core/base) links fx_core_stores of the later layer core/stores"
    "domain_include|fx_core (core/base) includes ${fixture}/core/stores/include of the later layer core/stores"
    "domain_private_include|fx_core_stores (core/stores) includes ${fixture}/core/base/src, private to the core/base layer")

set(failures "")
foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(LENGTH entry fields)
    set(expected "")
    if(fields GREATER 1)
        list(GET entry 1 expected)
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${fixture} -B ${build} -DCASE=${name} -DQV_COMMON_CMAKE=${QV_COMMON_CMAKE}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REGEX REPLACE "[ \t\r\n]+" " " said "${out} ${err}")
    if(expected STREQUAL "")
        if(NOT result EQUAL 0)
            list(APPEND failures "${name}: refused a legal project:\n${err}")
        endif()
    elseif(result EQUAL 0)
        list(APPEND failures "${name}: configured, expected the breach \"${expected}\"")
    else()
        string(FIND "${said}" "Layer breach" at_heading)
        string(FIND "${said}" "${expected}" at_breach)
        if(at_heading EQUAL -1 OR at_breach EQUAL -1)
            list(APPEND failures "${name}: expected \"${expected}\", got:\n${err}")
        endif()
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
