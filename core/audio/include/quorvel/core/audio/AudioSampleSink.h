// Where the recorder's tap hands every converted buffer (16 kHz mono floats), on the audio thread: an
// implementation must be short, must not block and must not allocate.
#pragma once

#include <span>

namespace quorvel {

class AudioSampleSink {
public:
    virtual ~AudioSampleSink() = default;
    virtual void ingest(std::span<const float> samples) = 0;
};

} // namespace quorvel
