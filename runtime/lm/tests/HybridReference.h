#pragma once
// TEST ONLY: never link it into the runtime. Qwen3.5's hybrid model (Gated DeltaNet layers beside
// gated attention layers) in float64, written from the published model definition and from nothing of
// the runtime's: its own reading of config.json and of the safetensors file, its own dequantisation,
// one plain loop per formula, every token on its own (the state carried from one to the next). Slow
// by design; it is the yardstick the runtime's layers are held to (hybrid_layers_test.cpp).
#include <map>
#include <string>
#include <vector>

namespace quorvel::lm::test {

class HybridReference {
public:
    // What the runtime rounds on purpose, to hold it to its own arithmetic rather than to exact
    // floats: keys and values kept in half precision in its cache, and each 4-bit product's input
    // rounded to int8 per 64 elements (max|x| / 127 a step, halves away from zero) as decoding does.
    struct Rounding {
        bool halfCache = true;
        bool int8Inputs = false;
    };

    // Everything one generation carries from token to token.
    struct State {
        int position = 0;
        // Per layer: a DeltaNet's last kernel − 1 convolution inputs (oldest first) and its recurrent
        // state (per value head, keyDim × valueDim); an attention layer's keys and values.
        std::vector<std::vector<std::vector<double>>> convInputs;
        std::vector<std::vector<double>> recurrent;
        std::vector<std::vector<std::vector<double>>> keys, values;
    };

    // Reads a model folder; throws std::runtime_error naming what it cannot read.
    explicit HybridReference(const std::string& folder);

    int layers() const { return int(kinds_.size()); }
    int vocabSize() const { return vocab_; }
    State start() const;
    // One token at the state's position: the logits the model gives after each of its layers
    // (layers() rows of vocabSize(): the output norm and head applied to the residual stream there).
    std::vector<std::vector<double>> step(int token, State& state, const Rounding& rounding) const;

private:
    struct Matrix {
        int rows = 0, cols = 0;
        std::vector<double> w; // row-major, dequantised
        bool int8Input = false;
        std::vector<double> times(const std::vector<double>& x, const Rounding& rounding) const;
    };
    const Matrix& matrix(const std::string& name) const;
    const std::vector<double>& vector(const std::string& name) const;
    std::vector<double> deltaNet(const std::string& p, const std::vector<double>& h, int layer, State& state,
                                 const Rounding& rounding) const;
    std::vector<double> attention(const std::string& p, const std::vector<double>& h, int layer, State& state,
                                  const Rounding& rounding) const;
    std::vector<double> logitsOf(const std::vector<double>& x, const Rounding& rounding) const;

    std::vector<bool> kinds_; // per layer: true for a DeltaNet
    int hidden_ = 0, vocab_ = 0, heads_ = 0, kvHeads_ = 0, headDim_ = 0, rotary_ = 0;
    int keyHeads_ = 0, valueHeads_ = 0, keyDim_ = 0, valueDim_ = 0, kernel_ = 0;
    double eps_ = 1e-6, theta_ = 10000.0;
    bool outputGate_ = true;
    std::string prefix_, head_;
    std::map<std::string, Matrix> matrices_;
    std::map<std::string, std::vector<double>> vectors_;
};

} // namespace quorvel::lm::test
