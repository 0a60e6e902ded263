find_package(nlohmann_json REQUIRED)
target_link_libraries(asr_memory_bench PRIVATE qv_asr nlohmann_json::nlohmann_json)
target_compile_definitions(asr_memory_bench PRIVATE QV_ASR_TEST_DATA="${PROJECT_SOURCE_DIR}/runtime/asr/tests/data")
