# libFuzzer targets, each a tool of the layer whose folder declares it:
#
#   qv_fuzz_target(<name> SOURCE <files...> SEEDS <folder> LIBS <libs...> [LABEL <label>] [MAIN <library>]
#                  [FUZZ_ONLY])
#
# The source defines LLVMFuzzerTestOneInput. Two executables come of it:
#  - <name>_fuzz_seeds, in every build: a test (label LABEL) that replays each seed of the folder through
#    the entry function, so that the seeds, every input that once broke a reader among them, keep passing
#    without clang. MAIN names a library with main() for targets that need an application object;
#    GoogleTest's main otherwise. FUZZ_ONLY leaves the test out.
#  - <name>_fuzz, only in a libFuzzer build (clang, -DQV_FUZZ=ON: `make fuzz`). The target `fuzzers`
#    builds them all, and <build>/fuzz-targets.txt lists them, one a line: name, binary, seed folder.

set(QV_FUZZ_SEED_REPLAY ${CMAKE_CURRENT_LIST_DIR}/../runtime/fuzz/SeedReplay.cpp)

function(qv_fuzz_target name)
    cmake_parse_arguments(ARG "FUZZ_ONLY" "SEEDS;LABEL;MAIN" "SOURCE;LIBS" ${ARGN})
    if(NOT ARG_FUZZ_ONLY)
        set(main_lib GTest::gtest_main)
        if(ARG_MAIN)
            set(main_lib ${ARG_MAIN})
        endif()
        add_executable(${name}_fuzz_seeds ${ARG_SOURCE} ${QV_FUZZ_SEED_REPLAY})
        target_link_libraries(${name}_fuzz_seeds PRIVATE ${ARG_LIBS} GTest::gtest ${main_lib} qv_common)
        target_compile_definitions(${name}_fuzz_seeds PRIVATE QV_FUZZ_SEEDS="${ARG_SEEDS}")
        qv_test_target(${name}_fuzz_seeds)
        gtest_discover_tests(${name}_fuzz_seeds TEST_PREFIX ${name}. DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${ARG_LABEL}
                             DISCOVERY_TIMEOUT 60)
        _qv_check_target(${ARG_LABEL} ${name}_fuzz_seeds)
    endif()
    if(QV_FUZZ)
        add_executable(${name}_fuzz ${ARG_SOURCE})
        target_link_libraries(${name}_fuzz PRIVATE ${ARG_LIBS} qv_common)
        target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
        if(NOT TARGET fuzzers)
            add_custom_target(fuzzers)
        endif()
        add_dependencies(fuzzers ${name}_fuzz)
        set_property(GLOBAL APPEND PROPERTY QV_FUZZ_LIST "${name} $<TARGET_FILE:${name}_fuzz> ${ARG_SEEDS}")
    endif()
endfunction()

function(_qv_write_fuzz_list)
    get_property(entries GLOBAL PROPERTY QV_FUZZ_LIST)
    list(JOIN entries "\n" text)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets.txt CONTENT "${text}\n")
endfunction()

if(QV_FUZZ)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _qv_write_fuzz_list)
endif()
