find_package(Qt6 REQUIRED COMPONENTS Core)
target_link_libraries(file_transcription_bench PRIVATE qv_platform_audio qv_asr_internal Qt6::Core)
