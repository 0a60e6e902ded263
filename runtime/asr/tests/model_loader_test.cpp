// The strict loader: a copy of a fixture model with one thing wrong must fail with an error that
// names it, and the folder check must agree with the loader.
#include <gtest/gtest.h>

#include <functional>

#include "AsrTestSupport.h"
#include "quorvel/asr/Recogniser.h"

namespace quorvel::asr {
namespace {

namespace fs = std::filesystem;
using Tensors = std::map<std::string, test::StoredTensor>;

class ModelLoader : public test::TempFolderTest {
protected:
    // Writes the "mixed" fixture after `edit` changed its tensors and config.
    void writeModel(const std::function<void(Tensors&, nlohmann::json&)>& edit) {
        Tensors tensors = test::readSafeTensors(test::fixture("mixed") / "model.safetensors");
        nlohmann::json config = test::readJson(test::fixture("mixed") / "config.json");
        edit(tensors, config);
        test::writeSafeTensors(dir_ / "model.safetensors", tensors);
        std::ofstream(dir_ / "config.json") << config.dump();
    }
};

TEST_F(ModelLoader, TheFixtureLoads) {
    writeModel([](Tensors&, nlohmann::json&) {});
    EXPECT_TRUE(checkModelFolder(dir_).ok());
    EXPECT_TRUE(loadModel(dir_, defaultLoadParams()).ok());
}

TEST_F(ModelLoader, EveryFaultIsNamed) {
    struct Case {
        const char* what;
        std::function<void(Tensors&, nlohmann::json&)> edit;
        std::string error;
    };
    const std::string conv0 = "encoder.pre_encode.conv.0.weight";
    const Case cases[] = {
        {"missing tensor", [](Tensors& t, auto&) { t.erase("encoder.layers.1.self_attn.pos_bias_u"); },
         "missing tensor 'encoder.layers.1.self_attn.pos_bias_u'"},
        {"channels-first convolution",
         [&](Tensors& t, auto&) {
             t[conv0].shape = {8, 1, 3, 3};
         },
         "tensor 'encoder.pre_encode.conv.0.weight' has shape [8, 1, 3, 3], expected [8, 3, 3, 1]"},
        {"bias the config does not ask for",
         [](Tensors& t, auto&) {
             t["encoder.layers.0.self_attn.linear_q.bias"] = {"F32", {32}, std::string(32 * 4, '\0')};
         },
         "unexpected tensor 'encoder.layers.0.self_attn.linear_q.bias'"},
        {"LSTM biases not merged",
         [](Tensors& t, auto&) {
             auto bias = t["decoder.prediction.dec_rnn.lstm.0.bias"];
             t.erase("decoder.prediction.dec_rnn.lstm.0.bias");
             t["decoder.prediction.dec_rnn.lstm.0.bias_ih"] = bias;
         },
         "missing tensor 'decoder.prediction.dec_rnn.lstm.0.bias'"},
        {"integer weights", [&](Tensors& t, auto&) { t[conv0].dtype = "I32"; },
         "tensor 'encoder.pre_encode.conv.0.weight' has unsupported type I32"},
        {"more layers in the config than in the file",
         [](auto&, nlohmann::json& c) { c["encoder"]["n_layers"] = 3; },
         "missing tensor 'encoder.layers.2.norm_feed_forward1.weight'"},
        // Read only as far as the folder goes: naming every tensor of a million absent layers
        // would take gigabytes.
        {"a million encoder layers", [](auto&, nlohmann::json& c) { c["encoder"]["n_layers"] = 1000000; },
         "missing tensor 'encoder.layers.2.norm_feed_forward1.weight' (n_layers is 1000000, the weights hold "
         "2)"},
        {"a million decoder layers",
         [](auto&, nlohmann::json& c) { c["decoder"]["prednet"]["pred_rnn_layers"] = 1000000; },
         "missing tensor 'decoder.prediction.dec_rnn.lstm.2.Wx' (pred_rnn_layers is 1000000, the weights "
         "hold 2)"},
        {"wider vocabulary", [](auto&, nlohmann::json& c) { c["decoder"]["vocab_size"] = 13; },
         "joint.num_classes differs from decoder.vocab_size"},
        {"unsupported subsampling",
         [](auto&, nlohmann::json& c) { c["encoder"]["subsampling"] = "striding"; },
         "encoder.subsampling \"striding\" is not supported"},
        {"no durations",
         [](auto&, nlohmann::json& c) {
             c["decoding"].erase("durations");
             c.erase("model_defaults");
         },
         "config.json lacks \"decoding.durations\""},
        {"vocabulary too short", [](auto&, nlohmann::json& c) { c["joint"]["vocabulary"].erase(0); },
         "joint.vocabulary must list decoder.vocab_size pieces"},
        {"FFT size not a power of two", [](auto&, nlohmann::json& c) { c["preprocessor"]["n_fft"] = 500; },
         "n_fft must be a power of two"},
        {"negative layer count", [](auto&, nlohmann::json& c) { c["encoder"]["n_layers"] = -1; },
         "invalid \"encoder.n_layers\": not a whole number from 1 to 16777216"},
        {"text where a number belongs", [](auto&, nlohmann::json& c) { c["encoder"]["d_model"] = "32"; },
         "invalid \"encoder.d_model\": not a whole number"},
    };
    for (const auto& c : cases) {
        writeModel(c.edit);
        const auto check = checkModelFolder(dir_);
        const auto model = loadModel(dir_, defaultLoadParams());
        ASSERT_FALSE(model.ok()) << c.what;
        EXPECT_NE(model.error().find(c.error), std::string::npos) << c.what << ": " << model.error();
        ASSERT_FALSE(check.ok()) << c.what;
        EXPECT_EQ(check.error(), model.error()) << c.what;
    }
}

TEST_F(ModelLoader, BrokenFoldersAndFiles) {
    EXPECT_NE(checkModelFolder(dir_ / "absent").error().find("does not exist"), std::string::npos);
    EXPECT_NE(checkModelFolder(dir_).error().find("config.json' is missing"), std::string::npos);

    writeModel([](Tensors&, nlohmann::json&) {});
    std::ofstream(dir_ / "config.json") << "{ not json";
    EXPECT_NE(checkModelFolder(dir_).error().find("config.json is not a JSON object"), std::string::npos);

    writeModel([](Tensors&, nlohmann::json&) {});
    fs::resize_file(dir_ / "model.safetensors", fs::file_size(dir_ / "model.safetensors") - 100);
    const auto truncated = loadModel(dir_, defaultLoadParams());
    ASSERT_FALSE(truncated.ok());
    EXPECT_NE(truncated.error().find("model.safetensors"), std::string::npos) << truncated.error();

    fs::remove(dir_ / "model.safetensors");
    EXPECT_NE(checkModelFolder(dir_).error().find("no .safetensors"), std::string::npos);
}

} // namespace
} // namespace quorvel::asr
