# The speech model the first warm-up downloads, in one place so that a packager can point it at a
# mirror: an address, and the files below it with their sizes in bytes and SHA-256 sums. The files are
# the public safetensors conversion of Parakeet TDT 0.6B v3 (config.json and the F32 weights,
# 2.51 GB), pinned to one revision; the first run converts the weights into the runtime's int8 file
# (0.65 GB) and deletes them. A half-precision conversion in the same layout would do as well (the
# conversion reads F16 and BF16): list its files here.
set(QV_SPEECH_MODEL_URL
    "https://huggingface.co/mlx-community/parakeet-tdt-0.6b-v3/resolve/ed2b7e8c15f9aaa0b5772e2efb986255eaef7e15/"
    CACHE STRING "Address of the speech model's files (each file's name is appended)")
set(QV_SPEECH_MODEL_FILES
    "config.json:244093:f320f1292511f34ec47f513755fe20fd01dbfc09a925d42730e66059a6e1ef4c"
    "model.safetensors:2508288736:05e01c7f396c298cf7d23f61da7b504adeab698f0aaeafd9c82d198625464592"
    CACHE STRING "The speech model's files, NAME:BYTES:SHA256 each, separated by semicolons")

# qv_speech_model_source(<output.cpp> <function> <url> [INCLUDE <header>] FILES <NAME:BYTES:SHA256>...)
# Writes a source file that defines `quorvel::SpeechModelSource <function>()` returning that address
# and those files (the header declares the function when it is not SpeechModelSource::builtIn).
# Configuration fails on an entry that is not a plain file name, a size and a SHA-256.
function(qv_speech_model_source output function url)
    cmake_parse_arguments(ARG "" "INCLUDE" "FILES" ${ARGN})
    set(QV_FILE_ENTRIES "")
    foreach(entry IN LISTS ARG_FILES)
        if(NOT entry MATCHES "^([A-Za-z0-9][A-Za-z0-9._-]*):([0-9]+):([0-9a-fA-F]+)$")
            message(FATAL_ERROR "speech model file '${entry}' is not NAME:BYTES:SHA256")
        endif()
        set(name ${CMAKE_MATCH_1})
        set(bytes ${CMAKE_MATCH_2})
        string(TOLOWER "${CMAKE_MATCH_3}" sha)
        string(LENGTH "${sha}" shaLength)
        if(NOT shaLength EQUAL 64 OR name MATCHES "^\\.")
            message(FATAL_ERROR "speech model file '${entry}' is not NAME:BYTES:SHA256")
        endif()
        string(APPEND QV_FILE_ENTRIES "        {QStringLiteral(\"${name}\"), ${bytes}, QStringLiteral(\"${sha}\")},\n")
    endforeach()
    if(ARG_INCLUDE)
        set(QV_INCLUDE "#include \"${ARG_INCLUDE}\"")
    endif()
    file(CONFIGURE OUTPUT ${output} @ONLY CONTENT [[
// Written by qv_speech_model_source() (cmake/SpeechModel.cmake); edit the cache variables, not this.
#include "quorvel/core/speech/SpeechModelSource.h"
@QV_INCLUDE@

quorvel::SpeechModelSource @function@() {
    return {QUrl(QStringLiteral("@url@")), {
@QV_FILE_ENTRIES@    }};
}
]])
endfunction()
