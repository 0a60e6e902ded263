// The speech model the download tests serve: the speech runtime's tiny F32 fixture "mixed" (its
// folder is QV_TINY_SPEECH_MODEL), described through the same build constants as the real model,
// with its sizes and sums taken at configuration. The address is the test server's, set by the test.
#pragma once

#include "quorvel/core/speech/SpeechModelSource.h"

namespace quorvel::test {

SpeechModelSource tinySpeechModel();

} // namespace quorvel::test
