# Standard, warnings and sanitizers in one interface target that every target links.
add_library(qv_common INTERFACE)
target_compile_features(qv_common INTERFACE cxx_std_20)
target_compile_options(qv_common INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
target_compile_definitions(qv_common INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER)
if(QV_SANITIZE)
    # undefined leaves out float-to-int conversions past the target's range: those are asked for.
    target_compile_options(qv_common INTERFACE -fsanitize=address,undefined,float-cast-overflow
                                               -fno-omit-frame-pointer
                                               -fno-sanitize-recover=undefined,float-cast-overflow)
    target_link_options(qv_common INTERFACE -fsanitize=address,undefined,float-cast-overflow)
endif()
if(QV_TSAN)
    if(QV_SANITIZE)
        message(FATAL_ERROR "QV_TSAN and QV_SANITIZE cannot share a build")
    endif()
    target_compile_options(qv_common INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(qv_common INTERFACE -fsanitize=thread)
endif()
# Instrumented builds are for tests: tools and benchmarks are left out of them.
if(QV_SANITIZE OR QV_TSAN)
    set(QV_INSTRUMENTED ON)
else()
    set(QV_INSTRUMENTED OFF)
endif()

# qv_add_tests(<label> LIBS <libs...> FILES <test sources...> [ENV <vars...>] [MAIN <target>])
# One test executable per source file, registered with CTest under the given label.
# MAIN names a library that provides main() (for tests that need an application object);
# without it GoogleTest's own main is linked.
function(qv_add_tests label)
    cmake_parse_arguments(ARG "" "MAIN" "LIBS;FILES;ENV" ${ARGN})
    if(ARG_MAIN)
        set(main_lib ${ARG_MAIN})
    else()
        set(main_lib GTest::gtest_main)
    endif()
    foreach(src IN LISTS ARG_FILES)
        get_filename_component(name ${src} NAME_WE)
        add_executable(${name} ${src})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest ${main_lib} qv_common)
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            PROPERTIES LABELS ${label} ENVIRONMENT "${ARG_ENV}"
            DISCOVERY_TIMEOUT 60)
    endforeach()
endfunction()
