// TEST ONLY (see HybridReference.h). The formulas, per token t at position pos:
//
//   x = E[token];  per layer: x += mix(rms(x) ⊙ w_in);  x += down(silu(gate(h)) ⊙ up(h)), h = rms(x) ⊙ w_post
//   logits = head(rms(x) ⊙ w_out), with rms(x) = x / sqrt(mean(x²) + ε) and the norms' weights as mlx
//   stores them (the 1 of the zero-centred form already added).
//
//   DeltaNet: u = W_qkv h; c = silu(causal depthwise convolution of u over the last K inputs, the
//   newest on the last tap); q, k, v = c split in that order; q ← q / ‖q‖ / sqrt(Dk), k ← k / ‖k‖
//   (ε 1e-6 under the root); value head j reads key head j / (Hv / Hk) (each key head repeated in
//   place); α = exp(−exp(A_log) · softplus(W_a h + dt_bias)), β = sigmoid(W_b h);
//   S ← α S; S ← S + k (β (v − Sᵀk))ᵀ; o = Sᵀq; y = rms(o) ⊙ w_norm ⊙ silu(W_z h); out = W_o y.
//
//   Attention: W_q h gives each head its query, then its gate; q and k normed per head; the first
//   R = head_dim · partial_rotary_factor dimensions turned in halves (i, i + R/2) by pos · θ^(−2i/R);
//   softmax(q kᵀ / sqrt(head_dim)) over every position so far, query head h reading key-value head
//   h / (heads / kv heads); times sigmoid(gate); out = W_o o.
#include "HybridReference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace quorvel::lm::test {

namespace {

using nlohmann::json;
using Vector = std::vector<double>;

json readJson(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return json::parse(in);
}

// One tensor of a safetensors file: its type, shape and bytes.
struct Raw {
    std::string dtype;
    std::vector<std::int64_t> shape;
    std::vector<char> bytes;
    std::int64_t elements() const {
        std::int64_t n = 1;
        for (const auto d : shape)
            n *= d;
        return n;
    }
};

// An 8-byte little-endian header length, that many bytes of JSON, then the tensors' bytes.
std::map<std::string, Raw> readSafetensors(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    unsigned char size[8];
    in.read(reinterpret_cast<char*>(size), 8);
    std::uint64_t headerBytes = 0;
    for (int i = 7; i >= 0; --i)
        headerBytes = headerBytes << 8 | size[i];
    std::string header(headerBytes, '\0');
    in.read(header.data(), std::streamsize(headerBytes));
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, Raw> tensors;
    const json table = json::parse(header);
    for (const auto& [name, info] : table.items()) {
        if (name == "__metadata__") continue;
        Raw raw{info["dtype"], info["shape"].get<std::vector<std::int64_t>>(), {}};
        const auto begin = info["data_offsets"][0].get<std::size_t>(),
                   end = info["data_offsets"][1].get<std::size_t>();
        raw.bytes.assign(data.begin() + std::ptrdiff_t(begin), data.begin() + std::ptrdiff_t(end));
        tensors[name] = std::move(raw);
    }
    return tensors;
}

Vector floatsOf(const Raw& raw) {
    const auto n = std::size_t(raw.elements());
    Vector out(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (raw.dtype == "F32") {
            float v;
            std::memcpy(&v, raw.bytes.data() + 4 * i, 4);
            out[i] = v;
        } else if (raw.dtype == "F16") {
            _Float16 v;
            std::memcpy(&v, raw.bytes.data() + 2 * i, 2);
            out[i] = double(v);
        } else if (raw.dtype == "BF16") {
            std::uint16_t high;
            std::memcpy(&high, raw.bytes.data() + 2 * i, 2);
            const std::uint32_t bits = std::uint32_t(high) << 16;
            float v;
            std::memcpy(&v, &bits, 4);
            out[i] = v;
        } else {
            throw std::runtime_error("a float tensor of type " + raw.dtype);
        }
    }
    return out;
}

double silu(double x) {
    return x / (1.0 + std::exp(-x));
}
double sigmoid(double x) {
    return 1.0 / (1.0 + std::exp(-x));
}
double softplus(double x) {
    return x > 30.0 ? x : std::log1p(std::exp(x));
}

// x / sqrt(mean(x²) + eps) ⊙ w over n elements at `at`.
void rmsNormInPlace(double* x, const double* w, int n, double eps) {
    double squares = 0;
    for (int i = 0; i < n; ++i)
        squares += x[i] * x[i];
    const double factor = 1.0 / std::sqrt(squares / n + eps);
    for (int i = 0; i < n; ++i)
        x[i] = x[i] * factor * w[i];
}

Vector rmsNorm(Vector x, const Vector& w, double eps) {
    rmsNormInPlace(x.data(), w.data(), int(x.size()), eps);
    return x;
}

// The runtime's int8 rounding of a product's input, in floats as it computes it.
Vector roundedToInt8(const Vector& x) {
    Vector out(x.size());
    for (std::size_t b = 0; b < x.size(); b += 64) {
        const std::size_t end = std::min(x.size(), b + 64);
        float peak = 0.0f;
        for (std::size_t j = b; j < end; ++j)
            peak = std::max(peak, std::fabs(float(x[j])));
        const float step = peak / 127.0f, inverse = peak > 0.0f ? 127.0f / peak : 0.0f;
        for (std::size_t j = b; j < end; ++j) {
            const float v = std::clamp(float(x[j]) * inverse, -127.0f, 127.0f);
            out[j] = double(float(int(v >= 0.0f ? v + 0.5f : v - 0.5f)) * step);
        }
    }
    return out;
}

double roundedToHalf(double x) {
    return double(_Float16(float(x)));
}

} // namespace

std::vector<double> HybridReference::Matrix::times(const Vector& x, const Rounding& rounding) const {
    const Vector& in = int8Input && rounding.int8Inputs ? roundedToInt8(x) : x;
    Vector y(std::size_t(rows), 0.0);
    for (int r = 0; r < rows; ++r) {
        double sum = 0;
        for (int c = 0; c < cols; ++c)
            sum += w[std::size_t(r) * cols + c] * in[std::size_t(c)];
        y[std::size_t(r)] = sum;
    }
    return y;
}

HybridReference::HybridReference(const std::string& folder) {
    const json root = readJson(std::filesystem::path(folder) / "config.json");
    const json& text = root.contains("text_config") ? root["text_config"] : root;
    hidden_ = text["hidden_size"];
    vocab_ = text["vocab_size"];
    heads_ = text["num_attention_heads"];
    kvHeads_ = text.value("num_key_value_heads", heads_);
    headDim_ = text.value("head_dim", hidden_ / heads_);
    eps_ = text.value("rms_norm_eps", 1e-6);
    outputGate_ = text.value("attn_output_gate", true);
    const int layers = text["num_hidden_layers"];
    if (text.contains("layer_types")) {
        for (const auto& kind : text["layer_types"])
            kinds_.push_back(kind == "linear_attention");
    } else {
        const int interval = text.value("full_attention_interval", 4);
        for (int i = 0; i < layers; ++i)
            kinds_.push_back((i + 1) % interval != 0);
    }
    const json rope = text.value("rope_parameters", json::object());
    theta_ = rope.value("rope_theta", text.value("rope_theta", 10000.0));
    rotary_ = int(headDim_ * rope.value("partial_rotary_factor", text.value("partial_rotary_factor", 1.0)));
    keyHeads_ = text.value("linear_num_key_heads", 0);
    valueHeads_ = text.value("linear_num_value_heads", 0);
    keyDim_ = text.value("linear_key_head_dim", 0);
    valueDim_ = text.value("linear_value_head_dim", 0);
    kernel_ = text.value("linear_conv_kernel_dim", 4);
    const json quantization = root.value("quantization", text.value("quantization", json()));

    auto raw = readSafetensors(std::filesystem::path(folder) / "model.safetensors");
    prefix_ = raw.count("language_model.model.embed_tokens.weight") ? "language_model.model." : "model.";
    head_ = (prefix_ == "model." ? "" : "language_model.") + std::string("lm_head.weight");
    const bool tied = text.value("tie_word_embeddings", root.value("tie_word_embeddings", !raw.count(head_)));
    if (tied) head_ = prefix_ + "embed_tokens.weight";

    for (const auto& [name, tensor] : raw) {
        if (name.starts_with("vision_tower.") || name.ends_with(".scales") || name.ends_with(".biases"))
            continue;
        const std::string module = name.substr(0, name.rfind('.'));
        if (raw.count(module + ".scales")) {
            // Affine codes, low bits first in 32-bit words: w = scale · code + bias per group.
            int bits = quantization.value("bits", 4), group = quantization.value("group_size", 64);
            if (quantization.contains(module)) {
                bits = quantization[module].value("bits", bits);
                group = quantization[module].value("group_size", group);
            }
            Matrix m;
            m.rows = int(tensor.shape[0]);
            m.cols = int(tensor.shape[1] * 32 / bits);
            m.int8Input = bits == 4 && group % 64 == 0 && m.cols % 64 == 0;
            const Vector scales = floatsOf(raw.at(module + ".scales")),
                         biases = floatsOf(raw.at(module + ".biases"));
            m.w.resize(std::size_t(m.rows) * m.cols);
            const int perWord = 32 / bits, words = int(tensor.shape[1]);
            for (int r = 0; r < m.rows; ++r)
                for (int c = 0; c < m.cols; ++c) {
                    std::uint32_t word;
                    std::memcpy(&word, tensor.bytes.data() + 4 * (std::size_t(r) * words + c / perWord), 4);
                    const std::uint32_t code = (word >> (bits * (c % perWord))) & ((1u << bits) - 1);
                    const std::size_t g = std::size_t(r) * (m.cols / group) + std::size_t(c / group);
                    m.w[std::size_t(r) * m.cols + c] = scales[g] * code + biases[g];
                }
            matrices_[name] = std::move(m);
        } else if (tensor.shape.size() == 2) {
            matrices_[name] = Matrix{int(tensor.shape[0]), int(tensor.shape[1]), floatsOf(tensor), false};
        } else {
            vectors_[name] = floatsOf(tensor); // the convolution's [channels, taps, 1] among them
        }
    }
    matrix(head_);
}

const HybridReference::Matrix& HybridReference::matrix(const std::string& name) const {
    const auto it = matrices_.find(name);
    if (it == matrices_.end()) throw std::runtime_error("no matrix " + name);
    return it->second;
}

const std::vector<double>& HybridReference::vector(const std::string& name) const {
    const auto it = vectors_.find(name);
    if (it == vectors_.end()) throw std::runtime_error("no vector " + name);
    return it->second;
}

HybridReference::State HybridReference::start() const {
    State state;
    const int channels = 2 * keyHeads_ * keyDim_ + valueHeads_ * valueDim_;
    for (const bool delta : kinds_) {
        state.convInputs.emplace_back(delta ? std::size_t(kernel_ - 1) : 0,
                                      Vector(std::size_t(channels), 0.0));
        state.recurrent.emplace_back(delta ? std::size_t(valueHeads_) * keyDim_ * valueDim_ : 0, 0.0);
        state.keys.emplace_back();
        state.values.emplace_back();
    }
    return state;
}

std::vector<std::vector<double>> HybridReference::step(int token, State& state,
                                                       const Rounding& rounding) const {
    const Matrix& embedding = matrix(prefix_ + "embed_tokens.weight");
    Vector x(embedding.w.begin() + std::ptrdiff_t(token) * hidden_,
             embedding.w.begin() + std::ptrdiff_t(token + 1) * hidden_);
    std::vector<Vector> logits;
    for (int l = 0; l < layers(); ++l) {
        const std::string p = prefix_ + "layers." + std::to_string(l) + ".";
        Vector h = rmsNorm(x, vector(p + "input_layernorm.weight"), eps_);
        const Vector mixed = kinds_[std::size_t(l)] ? deltaNet(p + "linear_attn.", h, l, state, rounding)
                                                    : attention(p + "self_attn.", h, l, state, rounding);
        for (int i = 0; i < hidden_; ++i)
            x[std::size_t(i)] += mixed[std::size_t(i)];
        h = rmsNorm(x, vector(p + "post_attention_layernorm.weight"), eps_);
        Vector gate = matrix(p + "mlp.gate_proj.weight").times(h, rounding);
        const Vector up = matrix(p + "mlp.up_proj.weight").times(h, rounding);
        for (std::size_t i = 0; i < gate.size(); ++i)
            gate[i] = silu(gate[i]) * up[i];
        const Vector down = matrix(p + "mlp.down_proj.weight").times(gate, rounding);
        for (int i = 0; i < hidden_; ++i)
            x[std::size_t(i)] += down[std::size_t(i)];
        logits.push_back(logitsOf(x, rounding));
    }
    ++state.position;
    return logits;
}

std::vector<double> HybridReference::logitsOf(const Vector& x, const Rounding& rounding) const {
    return matrix(head_).times(rmsNorm(x, vector(prefix_ + "norm.weight"), eps_), rounding);
}

std::vector<double> HybridReference::deltaNet(const std::string& p, const Vector& h, int layer, State& state,
                                              const Rounding& rounding) const {
    const Vector u = matrix(p + "in_proj_qkv.weight").times(h, rounding);
    const Vector z = matrix(p + "in_proj_z.weight").times(h, rounding);
    const Vector b = matrix(p + "in_proj_b.weight").times(h, rounding);
    const Vector a = matrix(p + "in_proj_a.weight").times(h, rounding);
    const Vector& taps = vector(p + "conv1d.weight"); // [channel][tap]
    auto& earlier = state.convInputs[std::size_t(layer)];
    const std::size_t channels = u.size();
    Vector c(channels);
    for (std::size_t ch = 0; ch < channels; ++ch) {
        double sum = taps[ch * kernel_ + std::size_t(kernel_ - 1)] * u[ch];
        for (int j = 0; j + 1 < kernel_; ++j)
            sum += taps[ch * kernel_ + std::size_t(j)] * earlier[std::size_t(j)][ch];
        c[ch] = silu(sum);
    }
    if (!earlier.empty()) {
        earlier.erase(earlier.begin());
        earlier.push_back(u);
    }

    const int keyWidth = keyHeads_ * keyDim_;
    const auto normalised = [&](int offset, double scale) {
        Vector v(c.begin() + offset, c.begin() + offset + keyWidth);
        for (int head = 0; head < keyHeads_; ++head) {
            double squares = 0;
            for (int i = 0; i < keyDim_; ++i)
                squares += v[std::size_t(head * keyDim_ + i)] * v[std::size_t(head * keyDim_ + i)];
            for (int i = 0; i < keyDim_; ++i)
                v[std::size_t(head * keyDim_ + i)] *= scale / std::sqrt(squares + 1e-6);
        }
        return v;
    };
    const Vector q = normalised(0, 1.0 / std::sqrt(double(keyDim_)));
    const Vector k = normalised(keyWidth, 1.0);
    const double* v = c.data() + 2 * keyWidth;

    const Vector& aLog = vector(p + "A_log");
    const Vector& dtBias = vector(p + "dt_bias");
    const Vector& normWeight = vector(p + "norm.weight");
    Vector y(std::size_t(valueHeads_) * valueDim_);
    for (int j = 0; j < valueHeads_; ++j) {
        const double* kj = k.data() + (j / (valueHeads_ / keyHeads_)) * keyDim_;
        const double* qj = q.data() + (j / (valueHeads_ / keyHeads_)) * keyDim_;
        const double decay =
            std::exp(-std::exp(aLog[std::size_t(j)]) * softplus(a[std::size_t(j)] + dtBias[std::size_t(j)]));
        const double beta = sigmoid(b[std::size_t(j)]);
        double* S = state.recurrent[std::size_t(layer)].data() + std::size_t(j) * keyDim_ * valueDim_;
        for (int i = 0; i < keyDim_ * valueDim_; ++i)
            S[i] *= decay;
        double* o = y.data() + std::size_t(j) * valueDim_;
        for (int col = 0; col < valueDim_; ++col) {
            double recalled = 0;
            for (int i = 0; i < keyDim_; ++i)
                recalled += S[i * valueDim_ + col] * kj[i];
            const double delta = beta * (v[j * valueDim_ + col] - recalled);
            for (int i = 0; i < keyDim_; ++i)
                S[i * valueDim_ + col] += kj[i] * delta;
            double read = 0;
            for (int i = 0; i < keyDim_; ++i)
                read += S[i * valueDim_ + col] * qj[i];
            o[col] = read;
        }
        rmsNormInPlace(o, normWeight.data(), valueDim_, eps_);
        for (int col = 0; col < valueDim_; ++col)
            o[col] *= silu(z[std::size_t(j * valueDim_ + col)]);
    }
    return matrix(p + "out_proj.weight").times(y, rounding);
}

std::vector<double> HybridReference::attention(const std::string& p, const Vector& h, int layer, State& state,
                                               const Rounding& rounding) const {
    const Vector t = matrix(p + "q_proj.weight").times(h, rounding);
    Vector k = matrix(p + "k_proj.weight").times(h, rounding);
    Vector v = matrix(p + "v_proj.weight").times(h, rounding);
    const int perHead = outputGate_ ? 2 * headDim_ : headDim_;
    Vector q(std::size_t(heads_) * headDim_);
    for (int head = 0; head < heads_; ++head)
        std::copy_n(t.begin() + head * perHead, headDim_, q.begin() + head * headDim_);
    const auto turn = [&](double* x) {
        const int half = rotary_ / 2;
        for (int i = 0; i < half; ++i) {
            const double angle = state.position * std::pow(theta_, -2.0 * i / rotary_);
            const double a = x[i], b = x[i + half];
            x[i] = a * std::cos(angle) - b * std::sin(angle);
            x[i + half] = b * std::cos(angle) + a * std::sin(angle);
        }
    };
    for (int head = 0; head < heads_; ++head) {
        rmsNormInPlace(q.data() + head * headDim_, vector(p + "q_norm.weight").data(), headDim_, eps_);
        turn(q.data() + head * headDim_);
    }
    for (int head = 0; head < kvHeads_; ++head) {
        rmsNormInPlace(k.data() + head * headDim_, vector(p + "k_norm.weight").data(), headDim_, eps_);
        turn(k.data() + head * headDim_);
    }
    if (rounding.halfCache)
        for (auto* x : {&k, &v})
            for (double& e : *x)
                e = roundedToHalf(e);
    auto& keys = state.keys[std::size_t(layer)];
    auto& values = state.values[std::size_t(layer)];
    keys.push_back(k);
    values.push_back(v);

    Vector o(std::size_t(heads_) * headDim_, 0.0);
    for (int head = 0; head < heads_; ++head) {
        const int kv = head / (heads_ / kvHeads_);
        Vector scores(keys.size());
        double top = -INFINITY;
        for (std::size_t s = 0; s < keys.size(); ++s) {
            double dot = 0;
            for (int i = 0; i < headDim_; ++i)
                dot += q[std::size_t(head * headDim_ + i)] * keys[s][std::size_t(kv * headDim_ + i)];
            scores[s] = dot / std::sqrt(double(headDim_));
            top = std::max(top, scores[s]);
        }
        double total = 0;
        for (double& s : scores)
            total += (s = std::exp(s - top));
        for (std::size_t s = 0; s < keys.size(); ++s)
            for (int i = 0; i < headDim_; ++i)
                o[std::size_t(head * headDim_ + i)] +=
                    scores[s] / total * values[s][std::size_t(kv * headDim_ + i)];
        if (outputGate_)
            for (int i = 0; i < headDim_; ++i)
                o[std::size_t(head * headDim_ + i)] *= sigmoid(t[std::size_t(head * perHead + headDim_ + i)]);
    }
    return matrix(p + "o_proj.weight").times(o, rounding);
}

} // namespace quorvel::lm::test
