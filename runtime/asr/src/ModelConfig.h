#pragma once
// The recogniser's hyper-parameters, read from the model folder's "config.json" (the training
// framework's model configuration saved as JSON). Everything the maths needs comes from here.
#include <string>
#include <vector>

#include "quorvel/runtime/Result.h"

namespace quorvel::asr {

struct FrontEndConfig {
    int sampleRate = 16000;
    int windowLength = 400; // samples of the Hann window, centred in the FFT frame
    int hopLength = 160;
    int fftSize = 512;
    int features = 128; // mel bands
    float preemphasis = 0.97f;
    float lowFrequency = 0.0f;
    float highFrequency = 8000.0f;
    float logGuard = 5.9604644775390625e-08f; // 2^-24, added before the log
    float magnitudePower = 2.0f;
    bool logarithm = true;
};

struct EncoderConfig {
    int featuresIn = 128;
    int layers = 24;
    int modelDim = 1024;
    int heads = 8;
    int feedForwardDim = 4096;
    int convKernel = 9;
    int subsamplingStages = 3; // factor 2^stages
    int subsamplingChannels = 256;
    bool inputScaling = false; // multiply the subsampled input by √modelDim
    bool linearBiases = false; // linear and convolution layers of the blocks carry biases

    int headDim() const { return modelDim / heads; }
    int subsampledFeatures() const; // frequency bins left after subsampling
};

struct TransducerConfig {
    int vocabSize = 8192; // pieces; the blank is index vocabSize
    int predHidden = 640;
    int predLayers = 2;
    int jointHidden = 640;
    std::vector<int> durations{0, 1, 2, 3, 4};
    int maxSymbolsPerFrame = 10;
    std::vector<std::string> vocabulary;

    int blank() const { return vocabSize; }
    int jointOutputs() const { return vocabSize + 1 + int(durations.size()); }
};

struct ModelConfig {
    FrontEndConfig frontEnd;
    EncoderConfig encoder;
    TransducerConfig transducer;

    // Parses the JSON text; names the key that is missing, mistyped or set to something we do not run.
    static runtime::Result<ModelConfig> parse(const std::string& jsonText);
    static runtime::Result<ModelConfig> readFile(const std::string& path);
};

} // namespace quorvel::asr
