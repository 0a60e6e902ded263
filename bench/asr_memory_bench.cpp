// Speech model memory: a full-size model of the 0.6B token-and-duration transducer's shape with
// random half-precision weights (about 1.2 GB) is written to disk, converted to the int8 form and
// loaded. Each step runs in a child process of its own, so its peak resident size is its own.
// Prints the conversion's peak and time, the converted file's size, and the resident size of the
// loaded recogniser before and after a 10 s transcription (and, to compare, of loading the
// half-precision folder itself).
//   asr_memory_bench [WORK_DIR]     (default: the system's temporary folder; needs about 2 GB free)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "quorvel/asr/ModelConversion.h"
#include "quorvel/asr/Recogniser.h"
#include "quorvel/runtime/DType.h"

namespace {

namespace fs = std::filesystem;
using quorvel::bench::inChild;
using quorvel::bench::residentMB;
using quorvel::bench::seconds;
using Shape = std::vector<std::int64_t>;

// The product of the shape's sizes is the tensor's value count; writeWeights turns it into a byte
// range at two bytes a value, so a wrong size here shifts the offsets of the tensors after it.
struct Tensor {
    std::string name;
    Shape shape;
};

// The tensors of the full-size model, as the public conversion names and shapes them.
std::vector<Tensor> fullSizeTensors() {
    // These sizes are repeated as plain numbers in writeConfig, with nothing tying the two
    // together: change one and the other must follow, or the config no longer describes the
    // weights.
    const std::int64_t d = 1024, ff = 4096, ch = 256, vocab = 8192, pred = 640, joint = 640;
    std::vector<Tensor> t;
    const std::string pre = "encoder.pre_encode.";
    t.push_back({pre + "conv.0.weight", {ch, 3, 3, 1}});
    t.push_back({pre + "conv.0.bias", {ch}});
    for (const char* dw : {"2", "5"}) {
        t.push_back({pre + "conv." + dw + ".weight", {ch, 3, 3, 1}});
        t.push_back({pre + "conv." + dw + ".bias", {ch}});
    }
    for (const char* pw : {"3", "6"}) {
        t.push_back({pre + "conv." + pw + ".weight", {ch, 1, 1, ch}});
        t.push_back({pre + "conv." + pw + ".bias", {ch}});
    }
    // ch * 16 = 4096 inputs: the 128 feature bins, halved three times, leave 16 for each of the
    // 256 channels.
    t.push_back({pre + "out.weight", {d, ch * 16}});
    t.push_back({pre + "out.bias", {d}});
    // The layers hold nearly all of the model: about 16.8M values in the feed-forward weights,
    // 5.2M in attention and 3.1M in the convolutions make 25.2M a layer, so 24 layers are about
    // 604M values, or 1.2 GB at two bytes each.
    for (int i = 0; i < 24; ++i) {
        const std::string p = "encoder.layers." + std::to_string(i) + ".";
        for (const char* n :
             {"norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2", "norm_out"}) {
            t.push_back({p + n + ".weight", {d}});
            t.push_back({p + n + ".bias", {d}});
        }
        for (const char* f : {"feed_forward1", "feed_forward2"}) {
            t.push_back({p + f + ".linear1.weight", {ff, d}});
            t.push_back({p + f + ".linear2.weight", {d, ff}});
        }
        for (const char* a : {"linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"})
            t.push_back({p + "self_attn." + a + ".weight", {d, d}});
        // One row per attention head: 8 heads of 1024 / 8 = 128 values, so this has to agree with
        // n_heads and d_model in the config.
        t.push_back({p + "self_attn.pos_bias_u", {8, 128}});
        t.push_back({p + "self_attn.pos_bias_v", {8, 128}});
        // Twice d channels come out because a gated linear unit halves them again, which is why
        // the depthwise convolution after it has d channels, not 2 * d.
        t.push_back({p + "conv.pointwise_conv1.weight", {2 * d, 1, d}});
        t.push_back({p + "conv.depthwise_conv.weight", {d, 9, 1}});
        for (const char* b : {"weight", "bias", "running_mean", "running_var"})
            t.push_back({p + "conv.batch_norm." + b, {d}});
        t.push_back({p + "conv.pointwise_conv2.weight", {d, 1, d}});
    }
    // One row more than the vocabulary, for the blank token.
    t.push_back({"decoder.prediction.embed.weight", {vocab + 1, pred}});
    for (int i = 0; i < 2; ++i) {
        const std::string p = "decoder.prediction.dec_rnn.lstm." + std::to_string(i) + ".";
        // The four LSTM gates are stacked in one matrix, so 4 * 640 = 2560 rows.
        t.push_back({p + "Wx", {4 * pred, pred}});
        t.push_back({p + "Wh", {4 * pred, pred}});
        t.push_back({p + "bias", {4 * pred}});
    }
    t.push_back({"joint.enc.weight", {joint, d}});
    t.push_back({"joint.enc.bias", {joint}});
    t.push_back({"joint.pred.weight", {joint, pred}});
    t.push_back({"joint.pred.bias", {joint}});
    // 8192 tokens, the blank and five durations share one output layer: 8198 rows.
    t.push_back({"joint.joint_net.2.weight", {vocab + 6, joint}});
    t.push_back({"joint.joint_net.2.bias", {vocab + 6}});
    return t;
}

// Starts from the small test model's config and overwrites just the sizes, so every setting not
// named here keeps the test model's value. A missing or malformed template ends in a parse
// exception.
void writeConfig(const fs::path& folder) {
    std::ifstream in(fs::path(QV_ASR_TEST_DATA) / "models" / "mixed" / "config.json");
    nlohmann::json c = nlohmann::json::parse(in);
    c["preprocessor"]["features"] = 128;
    // update() replaces the listed keys and leaves the encoder's others alone; assigning a new
    // object would drop them. feat_in has to equal the preprocessor's feature count set above.
    c["encoder"].update({{"feat_in", 128},
                         {"n_layers", 24},
                         {"d_model", 1024},
                         {"n_heads", 8},
                         {"subsampling_conv_channels", 256}});
    c["decoder"]["vocab_size"] = 8192;
    c["decoder"]["prednet"]["pred_hidden"] = 640;
    c["joint"]["num_classes"] = 8192;
    c["joint"]["jointnet"].update({{"joint_hidden", 640}, {"encoder_hidden", 1024}, {"pred_hidden", 640}});
    std::vector<std::string> vocabulary;
    // Placeholder words, each different and each opening with the UTF-8 bytes of the word-start
    // mark U+2581, such as "▁w17". There must be as many as vocab_size.
    for (int i = 0; i < 8192; ++i)
        vocabulary.push_back("\xE2\x96\x81w" + std::to_string(i));
    c["joint"]["vocabulary"] = vocabulary;
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // function returns.
    std::ofstream(folder / "config.json") << c.dump(1);
}

// Random half-precision weights, streamed to the file.
void writeWeights(const fs::path& folder) {
    const auto tensors = fullSizeTensors();
    nlohmann::json header = nlohmann::json::object();
    // Offsets count from the end of the header, not from the start of the file, so they can be
    // fixed before the header's length is known.
    std::uint64_t offset = 0;
    for (const auto& t : tensors) {
        std::uint64_t n = 1;
        for (const auto s : t.shape)
            n *= std::uint64_t(s);
        header[t.name] = {{"dtype", "F16"}, {"shape", t.shape}, {"data_offsets", {offset, offset + 2 * n}}};
        offset += 2 * n;
    }
    std::string text = header.dump();
    // Pads the header with spaces to a multiple of 8 so that the data starts aligned: 13 bytes get
    // 3 spaces, 16 get none. It must come before the length is taken, as the length includes the
    // padding.
    text.append((8 - text.size() % 8) % 8, ' ');
    std::ofstream out(folder / "model.safetensors", std::ios::binary);
    const std::uint64_t length = text.size();
    out.write(reinterpret_cast<const char*>(&length), 8);
    out << text;
    std::uint64_t state = 42;
    std::vector<std::uint16_t> chunk;
    // Must go through the tensors in the same order as the offset loop. The JSON object sorts its
    // keys by name, so the header's own order says nothing about where the data lies. One tensor
    // is held in memory at a time, at most about 10.5 MB.
    for (const auto& t : tensors) {
        std::uint64_t n = 1;
        for (const auto s : t.shape)
            n *= std::uint64_t(s);
        // Batch-norm variances get a scale of 0 and come out as exactly 1, since random values
        // around zero could be negative. Everything else falls within -0.05 to 0.05.
        const float scale = t.name.find("running_var") != std::string::npos ? 0.0f : 0.05f;
        chunk.resize(n);
        for (auto& h : chunk) {
            // A xorshift generator with a fixed seed: each run writes the same weights. The state
            // must never be zero, or it would stay zero.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            h = quorvel::runtime::floatToHalf(1.0f + scale * (float(state >> 40) / float(1 << 23) - 1.0f) -
                                              (scale > 0 ? 1.0f : 0.0f));
        }
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(2 * n));
    }
}

// Runs inside a child process; false reports a failed load or transcription to the parent. The
// model and recogniser live until the return, so both resident figures include them.
bool loadAndTranscribe(const fs::path& folder, const char* what) {
    const auto t0 = std::chrono::steady_clock::now();
    auto model = quorvel::asr::loadModel(folder, quorvel::asr::defaultLoadParams());
    if (!model) {
        std::printf("%s: %s\n", what, model.error().c_str());
        return false;
    }
    quorvel::asr::Recogniser recogniser(*model);
    std::printf("%s: loaded in %.1f s, resident %.0f MB\n", what, seconds(t0), residentMB());
    std::vector<float> audio(16000 * 10);
    std::uint64_t state = 7;
    for (auto& s : audio) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 24 bits divided by 2^23 give 0 to just under 2; less 1 and scaled, that is noise
        // between -0.1 and 0.1.
        s = 0.1f * (float(state >> 40) / float(1 << 23) - 1.0f);
    }
    auto decoder = recogniser.makeDecoderState();
    if (!recogniser.transcribe(audio, decoder)) return false;
    std::printf("%s: after a 10 s transcription, resident %.0f MB\n", what, residentMB());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path work = fs::path(argc > 1 ? argv[1] : fs::temp_directory_path().string()) / "qv_asr_memory";
    const fs::path source = work / "source", converted = work / "converted";
    fs::create_directories(source);
    // The source model is kept between runs and written only when its weights file is absent.
    // After a change to the shapes or the config, delete it by hand, or the old one is measured
    // again.
    if (!fs::exists(source / "model.safetensors")) {
        const auto t0 = std::chrono::steady_clock::now();
        writeConfig(source);
        writeWeights(source);
        std::printf("wrote a random full-size F16 model (%.2f GB) in %.0f s\n",
                    double(fs::file_size(source / "model.safetensors")) / 1e9, seconds(t0));
    }
    // Unlike the source, the converted folder is rebuilt every time, so the conversion is always
    // measured and no earlier result is loaded in its place.
    fs::remove_all(converted);
    auto t0 = std::chrono::steady_clock::now();
    const double convertPeak = inChild([&] {
        const auto status = quorvel::asr::convertModel(source, converted);
        if (!status) std::printf("conversion failed: %s\n", status.error().c_str());
        return status.ok();
    });
    std::printf("conversion: %.1f s, peak resident %.0f MB, converted file %.2f GB (from %.2f GB)\n",
                seconds(t0), convertPeak, double(fs::file_size(converted / "model.safetensors")) / 1e9,
                double(fs::file_size(source / "model.safetensors")) / 1e9);
    // Needs the conversion above to have finished, as it loads that child's output from disk.
    const double convertedPeak = inChild([&] { return loadAndTranscribe(converted, "converted int8"); });
    std::printf("converted int8: peak resident %.0f MB\n", convertedPeak);
    const double sourcePeak = inChild([&] { return loadAndTranscribe(source, "F16 folder, int8 at load"); });
    std::printf("F16 folder, int8 at load: peak resident %.0f MB\n", sourcePeak);
    // A peak of zero or less counts as a failed step, and one such step is enough for exit code 1.
    return convertPeak > 0 && convertedPeak > 0 && sourcePeak > 0 ? 0 : 1;
}
