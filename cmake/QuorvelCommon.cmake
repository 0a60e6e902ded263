# Shared CMake for every layer: warnings and sanitizers (qv_common), the layer rule (qv_layer_library)
# and test registration (qv_add_tests).
#
# Layers, each linking only the ones before it: engine -> runtime -> core -> platform -> ui -> app;
# bench/ may link anything. Core is itself a row of layers, one a domain, in the order of
# QV_CORE_DOMAINS: core/base -> core/desktop -> ... -> core/dictation -> core/onboarding.
#
#   qv_layer_library(<target> <layer> <add_library arguments...>)
#
# declares a library of <layer> (engine, runtime, core/<domain>, platform, ui or app); the arguments
# after the layer are add_library's own, so converting a library is one line:
#   add_library(qv_audio STATIC ${SOURCES})  ->  qv_layer_library(qv_audio platform STATIC ${SOURCES})
# A target whose name ends in "_internal" (an INTERFACE library exposing src/ to tests) serves only its
# own layer's tests, tools, benchmarks and fuzzers: only executables, libraries not declared with
# qv_layer_library (test mains, tool libraries) and other _internal targets of that layer may link it.
#
# When configuration ends, every target of the project is checked; targets not declared here belong to
# the layer of the folder they are defined in (core/<domain>/... for core). Folders are judged by their
# path below the project's root or build folder only. Configuration fails, naming each breach, when a
# target
#   - links a target of a later layer,
#   - links an _internal target of another layer, or one of its own layer as a declared library,
#   - names an include folder of a later layer, or another layer's src/ folder,
#   - in engine or runtime, links Qt.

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
# lld links several times faster than the default linker, mostly the many test executables
# (scripts/packages/build.txt installs it); without it the default linker stands in.
# (Only where C++ is enabled: the layer check's fixture project reads this file without a compiler.)
if(CMAKE_CXX_COMPILER_LOADED)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld QV_HAVE_LLD)
endif()
if(QV_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()
# Debug sections compressed, in objects and in what is linked: every test executable carries the debug
# information of the libraries it links, and uncompressed that made a full build and test run need about
# 10 GB of disk.
add_compile_options(-gz)
add_link_options(-gz)
# Instrumented builds are for tests: tools and benchmarks are left out of them.
if(QV_SANITIZE OR QV_TSAN)
    set(QV_INSTRUMENTED ON)
else()
    set(QV_INSTRUMENTED OFF)
endif()

# Test sources compile cheaply. Most of a test's compile time went to parsing GoogleTest's, Qt's and
# the JSON library's headers again for every test executable, and to optimising code that runs once:
#  - each test shares a precompiled header with every other test of its kind (with Qt or without),
#    built once by a small target of its own (qv_test_pch_qt, qv_test_pch_pure);
#  - test sources get line tables only (-g1: a failure's backtrace still names file and line) and no
#    optimisation: they drive the code under test, which keeps the build type's flags. (At -O1 GCC 12
#    warns falsely about string concatenations, so it is -O0 or the build's own level.)
#    -DQV_LIGHT_TESTS=OFF compiles tests like everything else (to step through one).
option(QV_LIGHT_TESTS "Compile test sources with light optimisation and line tables only" ON)

set(QV_TEST_PCH_PURE <gtest/gtest.h> <algorithm> <cmath> <cstdint> <cstring> <filesystem> <fstream>
                     <functional> <limits> <map> <memory> <optional> <random> <set> <sstream> <string>
                     <string_view> <thread> <vector>)
set(QV_TEST_PCH_QT ${QV_TEST_PCH_PURE} <nlohmann/json.hpp> <QByteArray> <QCoreApplication> <QDateTime>
                   <QDir> <QElapsedTimer> <QEventLoop> <QFile> <QFileInfo> <QFuture> <QObject> <QPointer>
                   <QString> <QStringList> <QTemporaryDir> <QThread> <QTimer> <QUrl> <QUuid>)

# What <target> links, directly or through its interface (an interface library has only the latter).
function(_qv_target_links target out)
    set(links "")
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${target} LINK_LIBRARIES)
        if(direct)
            list(APPEND links ${direct})
        endif()
    endif()
    get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
    if(iface)
        list(APPEND links ${iface})
    endif()
    set(${out} ${links} PARENT_SCOPE)
endfunction()

# Whether <target> links Qt, directly or through the project's libraries.
function(_qv_links_qt target out)
    set(pending ${target})
    set(seen "")
    while(pending)
        list(POP_FRONT pending item)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        # Qt's targets by name: they are known only where Qt was looked for.
        if(item MATCHES "^Qt[0-9]*::")
            set(${out} ON PARENT_SCOPE)
            return()
        endif()
        if(item IN_LIST seen OR NOT TARGET "${item}")
            continue()
        endif()
        list(APPEND seen ${item})
        get_target_property(imported ${item} IMPORTED)
        if(imported)
            continue()
        endif()
        _qv_target_links(${item} links)
        list(APPEND pending ${links})
    endwhile()
    set(${out} OFF PARENT_SCOPE)
endfunction()

# The shared precompiled header of one kind of test (qt or pure), created on first use.
function(_qv_test_pch kind out)
    set(pch qv_test_pch_${kind})
    if(NOT TARGET ${pch})
        set(src ${PROJECT_BINARY_DIR}/${pch}.cpp)
        if(NOT EXISTS ${src})
            file(WRITE ${src} "// The precompiled header's own target compiles nothing else.\n")
        endif()
        add_library(${pch} OBJECT ${src})
        string(TOUPPER ${kind} upper)
        target_precompile_headers(${pch} PRIVATE ${QV_TEST_PCH_${upper}})
        target_link_libraries(${pch} PRIVATE GTest::gtest qv_common)
        if(kind STREQUAL "qt")
            find_package(Qt6 REQUIRED COMPONENTS Core)
            find_package(nlohmann_json REQUIRED)
            target_link_libraries(${pch} PRIVATE Qt6::Core nlohmann_json::nlohmann_json)
        endif()
        _qv_light_test_options(${pch})
    endif()
    set(${out} ${pch} PARENT_SCOPE)
endfunction()

function(_qv_light_test_options target)
    if(QV_LIGHT_TESTS)
        target_compile_options(${target} PRIVATE -O0 -g1)
    endif()
endfunction()

# qv_test_target(<target>): compiles a test executable as tests are (above). Call it once the
# target's libraries are linked; qv_add_tests calls it for its own.
# NO_PCH leaves the shared header out, for tests whose libraries define macros it was built without.
function(qv_test_target target)
    cmake_parse_arguments(ARG "NO_PCH" "" "" ${ARGN})
    _qv_light_test_options(${target})
    if(ARG_NO_PCH)
        return()
    endif()
    _qv_links_qt(${target} with_qt)
    if(with_qt)
        set(kind qt)
    else()
        set(kind pure)
    endif()
    _qv_test_pch(${kind} pch)
    target_precompile_headers(${target} REUSE_FROM ${pch})
endfunction()

# qv_add_tests(<label> LIBS <libs...> FILES <test sources...> [ENV <vars...>] [MAIN <target>] [NO_PCH]
#              [DEFINITIONS <definitions...>] [FIXTURES <ctest fixtures required...>])
# One test executable per source file, registered with CTest under the given label.
# MAIN names a library that provides main() (for tests that need an application object);
# without it GoogleTest's own main is linked. The target check-<label> builds the label's tests and
# runs them (check-core-stores, say).
function(qv_add_tests label)
    cmake_parse_arguments(ARG "NO_PCH" "MAIN" "LIBS;FILES;ENV;DEFINITIONS;FIXTURES" ${ARGN})
    set(pch_option "")
    if(ARG_NO_PCH)
        set(pch_option NO_PCH)
    endif()
    if(ARG_MAIN)
        set(main_lib ${ARG_MAIN})
    else()
        set(main_lib GTest::gtest_main)
    endif()
    # Built up one property at a time: an empty ENVIRONMENT value would vanish from the list and the
    # property after it would become its value (FIXTURES_REQUIRED did, and its tests ran beside the
    # setup step rewriting their fixtures).
    set(test_properties LABELS ${label})
    if(ARG_ENV)
        list(APPEND test_properties ENVIRONMENT "${ARG_ENV}")
    endif()
    if(ARG_FIXTURES)
        list(APPEND test_properties FIXTURES_REQUIRED "${ARG_FIXTURES}")
    endif()
    foreach(src IN LISTS ARG_FILES)
        get_filename_component(name ${src} NAME_WE)
        add_executable(${name} ${src})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest ${main_lib} qv_common)
        if(ARG_DEFINITIONS)
            target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
        endif()
        qv_test_target(${name} ${pch_option})
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            PROPERTIES ${test_properties}
            DISCOVERY_TIMEOUT 60)
        _qv_check_target(${label} ${name})
    endforeach()
endfunction()

# check-<label>: builds <test> with the label's other tests, then runs every test of exactly that label.
function(_qv_check_target label test)
    if(NOT TARGET check-${label})
        add_custom_target(check-${label}
            COMMAND ${CMAKE_CTEST_COMMAND} --output-on-failure -L "^${label}$"
            WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
            COMMENT "Running the ${label} tests"
            USES_TERMINAL)
    endif()
    add_dependencies(check-${label} ${test})
endfunction()

# --- Layers -------------------------------------------------------------------------------------------

set(QV_CORE_DOMAINS base desktop audio stores models speech insertion polish state dictation onboarding)
set(QV_LAYER_ORDER engine runtime)
foreach(domain IN LISTS QV_CORE_DOMAINS)
    list(APPEND QV_LAYER_ORDER core/${domain})
endforeach()
list(APPEND QV_LAYER_ORDER platform ui app)
# Layers that must stay free of Qt.
set(QV_LAYERS_WITHOUT_QT engine runtime)

function(qv_layer_library target layer)
    if(NOT layer IN_LIST QV_LAYER_ORDER)
        message(FATAL_ERROR "qv_layer_library(${target}): unknown layer \"${layer}\" (one of: ${QV_LAYER_ORDER})")
    endif()
    add_library(${target} ${ARGN})
    set_property(TARGET ${target} PROPERTY QV_LAYER ${layer})
    set_property(GLOBAL APPEND PROPERTY QV_LAYER_LIBRARIES ${target})
endfunction()

# The layer a target belongs to: its declared one, else the first folder of where it is defined
# ("bench" included); empty for the top level and for imported targets.
function(_qv_layer_of target out)
    get_target_property(declared ${target} QV_LAYER)
    if(declared)
        set(${out} ${declared} PARENT_SCOPE)
        return()
    endif()
    get_target_property(imported ${target} IMPORTED)
    if(imported)
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    _qv_layer_of_path("${dir}" layer)
    set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# A path's place in the project, judged only by the folders below the project's root (or below the
# build folder, for generated files), never by those above the checkout: a clone under ~/src or
# ~/app/core has those names in every absolute path. <rel_out> is the path from that root, empty
# outside the project.
function(_qv_project_path path rel_out)
    cmake_path(NORMAL_PATH path)
    set(rel "")
    foreach(root IN ITEMS "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
        cmake_path(IS_PREFIX root "${path}" NORMALIZE under)
        if(under)
            file(RELATIVE_PATH rel "${root}" "${path}")
            break()
        endif()
    endforeach()
    set(${rel_out} "${rel}" PARENT_SCOPE)
endfunction()

function(_qv_layer_of_path path out)
    set(layer "")
    _qv_project_path("${path}" rel)
    string(REGEX MATCH "^[^/]+(/[^/]+)?" firstTwo "${rel}")
    string(REGEX MATCH "^[^/]+" first "${rel}")
    if(firstTwo IN_LIST QV_LAYER_ORDER)
        set(layer ${firstTwo})
    elseif(first IN_LIST QV_LAYER_ORDER OR first STREQUAL "bench")
        set(layer ${first})
    endif()
    set(${out} "${layer}" PARENT_SCOPE)
endfunction()

function(_qv_collect_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        _qv_collect_targets(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_qv_check_layers)
    _qv_collect_targets(${PROJECT_SOURCE_DIR} targets)
    get_property(declared GLOBAL PROPERTY QV_LAYER_LIBRARIES)
    set(breaches "")
    foreach(target IN LISTS targets)
        _qv_layer_of(${target} layer)
        if(layer STREQUAL "" OR layer STREQUAL "bench")
            continue()
        endif()
        list(FIND QV_LAYER_ORDER ${layer} rank)
        set(is_internal OFF)
        if(target MATCHES "_internal$")
            set(is_internal ON)
        endif()
        set(is_product OFF)
        if(target IN_LIST declared AND NOT is_internal)
            set(is_product ON)
        endif()

        # What it links, directly or through its interface ($<LINK_ONLY:x> is a static library's
        # private dependency, still a link).
        get_target_property(type ${target} TYPE)
        _qv_target_links(${target} links)
        list(REMOVE_DUPLICATES links)
        foreach(item IN LISTS links)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
            if(NOT TARGET "${item}")
                continue()
            endif()
            if(layer IN_LIST QV_LAYERS_WITHOUT_QT AND item MATCHES "^Qt[0-9]*::")
                list(APPEND breaches "${target} (${layer}) links ${item}: the ${layer} layer has no Qt")
                continue()
            endif()
            _qv_layer_of(${item} dep_layer)
            if(dep_layer STREQUAL "")
                continue()
            endif()
            if(dep_layer STREQUAL "bench")
                list(APPEND breaches "${target} (${layer}) links ${item}, a benchmark's target")
                continue()
            endif()
            list(FIND QV_LAYER_ORDER ${dep_layer} dep_rank)
            if(dep_rank GREATER rank)
                list(APPEND breaches "${target} (${layer}) links ${item} of the later layer ${dep_layer}")
            elseif(item MATCHES "_internal$")
                if(NOT dep_layer STREQUAL layer)
                    list(APPEND breaches "${target} (${layer}) links ${item}, internal to the ${dep_layer} layer")
                elseif(is_product)
                    list(APPEND breaches "${target} (${layer}) links ${item}: a layer library may not use its layer's internal targets, only tests, tools, benchmarks and fuzzers may")
                endif()
            endif()
        endforeach()

        # Include folders set on the target itself (linked targets' folders were judged above).
        set(dirs "")
        foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
            if(type STREQUAL "INTERFACE_LIBRARY" AND property STREQUAL "INCLUDE_DIRECTORIES")
                continue()
            endif()
            get_target_property(value ${target} ${property})
            if(value)
                list(APPEND dirs ${value})
            endif()
        endforeach()
        list(REMOVE_DUPLICATES dirs)
        foreach(dir IN LISTS dirs)
            string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" dir "${dir}")
            if(dir MATCHES "^\\$<" OR NOT IS_ABSOLUTE "${dir}")
                continue()
            endif()
            cmake_path(NORMAL_PATH dir)
            _qv_layer_of_path("${dir}" dir_layer)
            if(dir_layer STREQUAL "" OR dir_layer STREQUAL layer)
                continue()
            endif()
            list(FIND QV_LAYER_ORDER ${dir_layer} dir_rank)
            _qv_project_path("${dir}" dir_rel)
            if(dir_layer STREQUAL "bench" OR dir_rank GREATER rank)
                list(APPEND breaches "${target} (${layer}) includes ${dir} of the later layer ${dir_layer}")
            elseif(dir_rel MATCHES "(^|/)src(/|$)")
                list(APPEND breaches "${target} (${layer}) includes ${dir}, private to the ${dir_layer} layer")
            endif()
        endforeach()
    endforeach()

    if(breaches)
        list(JOIN breaches "\n  " text)
        list(JOIN QV_LAYER_ORDER " -> " order)
        message(FATAL_ERROR
            "Layer breach (each layer links only earlier ones, ${order}; see cmake/QuorvelCommon.cmake):\n  ${text}")
    endif()
endfunction()

# Runs once the whole project has been read, so that every target and every link is known.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _qv_check_layers)
