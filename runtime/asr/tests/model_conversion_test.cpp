// The int8 conversion of a downloaded model folder: the converted folder transcribes exactly as the
// original does with the int8 encoder, from every stored float type; a stopped or failed conversion
// leaves the target as it was; a damaged int8 file is refused with the tensor named.
#include <gtest/gtest.h>

#include <functional>

#include "AsrTestSupport.h"
#include "quorvel/asr/ModelConversion.h"
#include "quorvel/asr/Recogniser.h"

namespace quorvel::asr {
namespace {

namespace fs = std::filesystem;
using Tensors = std::map<std::string, test::StoredTensor>;

class ModelConversion : public test::TempFolderTest {
protected:
    static Transcript transcribe(const fs::path& folder, const std::vector<float>& audio,
                                 LoadParams params = defaultLoadParams()) {
        auto model = loadModel(folder, params);
        EXPECT_TRUE(model.ok()) << folder << ": " << (model.ok() ? "" : model.error());
        if (!model) return {};
        Recogniser recogniser(*model, {.threads = 2});
        DecoderState state = recogniser.makeDecoderState();
        auto result = recogniser.transcribe(audio, state);
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
        return result ? *result : Transcript{};
    }
};

// Each fixture stores another float type: F32 (mixed), F16 (blank), BF16 with biases (variant).
TEST_F(ModelConversion, ConvertedModelTranscribesAsTheOriginalsInt8Path) {
    for (const std::string name : {"mixed", "blank", "variant"}) {
        SCOPED_TRACE(name);
        const fs::path target = dir_ / name;
        const auto status = convertModel(test::fixture(name), target);
        ASSERT_TRUE(status.ok()) << status.error();
        EXPECT_TRUE(checkModelFolder(target).ok());

        const auto audio = test::expected(name, "audio");
        const Transcript want = transcribe(test::fixture(name), audio);
        const Transcript got = transcribe(target, audio);
        EXPECT_EQ(got.text, want.text);
        ASSERT_EQ(got.tokens.size(), want.tokens.size());
        for (std::size_t i = 0; i < want.tokens.size(); ++i) {
            EXPECT_EQ(got.tokens[i].id, want.tokens[i].id) << i;
            EXPECT_EQ(got.tokens[i].start, want.tokens[i].start) << i;
            EXPECT_EQ(got.tokens[i].duration, want.tokens[i].duration) << i;
        }
        // Without the int8 encoder the rows load as their values, and still transcribe.
        transcribe(target, audio, {.int8Encoder = false, .compactDecoder = false});
    }
}

// The encoder's dense weights are stored as int8 rows with a scale each and nothing else changes;
// converting a converted folder gives the same bytes again.
TEST_F(ModelConversion, EncoderWeightsBecomeInt8RowsAndTheRestIsCopied) {
    ASSERT_TRUE(convertModel(test::fixture("variant"), dir_ / "once").ok());
    const Tensors source = test::readSafeTensors(test::fixture("variant") / "model.safetensors");
    const Tensors converted = test::readSafeTensors(dir_ / "once" / "model.safetensors");
    int int8 = 0;
    for (const auto& [name, tensor] : source) {
        ASSERT_TRUE(converted.count(name)) << name;
        const auto& out = converted.at(name);
        EXPECT_EQ(out.shape, tensor.shape) << name;
        const bool encoderDense =
            name.rfind("encoder.", 0) == 0 && name.size() > 7 &&
            name.compare(name.size() - 7, 7, ".weight") == 0 &&
            (name.find("linear") != std::string::npos || name.find("pointwise_conv") != std::string::npos ||
             name == "encoder.pre_encode.out.weight");
        if (encoderDense) {
            ++int8;
            EXPECT_EQ(out.dtype, "I8") << name;
            const std::string scales = name.substr(0, name.size() - 7) + ".scales";
            ASSERT_TRUE(converted.count(scales)) << scales;
            EXPECT_EQ(converted.at(scales).dtype, "F32");
            EXPECT_EQ(converted.at(scales).shape, runtime::Shape{tensor.shape[0]});
        } else {
            EXPECT_EQ(out.dtype, tensor.dtype) << name;
            EXPECT_EQ(out.bytes, tensor.bytes) << name;
        }
    }
    EXPECT_EQ(converted.size(), source.size() + std::size_t(int8));
    EXPECT_GT(int8, 0);
    EXPECT_EQ(test::readJson(dir_ / "once" / "config.json"),
              test::readJson(test::fixture("variant") / "config.json"));

    ASSERT_TRUE(convertModel(dir_ / "once", dir_ / "twice").ok());
    EXPECT_EQ(test::readSafeTensors(dir_ / "twice" / "model.safetensors").size(), converted.size());
    std::ifstream a(dir_ / "once" / "model.safetensors", std::ios::binary),
        b(dir_ / "twice" / "model.safetensors", std::ios::binary);
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b)));
}

// Stopped or failed, a conversion leaves what the target held before and no partial file.
TEST_F(ModelConversion, AStoppedOrFailedConversionLeavesTheTargetAsItWas) {
    const fs::path target = dir_ / "target";
    fs::create_directories(target);
    std::ofstream(target / "model.safetensors") << "earlier";

    double last = 0;
    int calls = 0;
    const auto stopped = convertModel(test::fixture("mixed"), target, [&](double done) {
        EXPECT_GE(done, last);
        last = done;
        return ++calls < 3;
    });
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.errorCode(), kConversionCancelled);

    fs::create_directories(dir_ / "broken");
    Tensors tensors = test::readSafeTensors(test::fixture("mixed") / "model.safetensors");
    tensors.erase("joint.enc.weight");
    test::writeSafeTensors(dir_ / "broken" / "model.safetensors", tensors);
    fs::copy_file(test::fixture("mixed") / "config.json", dir_ / "broken" / "config.json");
    const auto failed = convertModel(dir_ / "broken", target);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("joint.enc.weight"), std::string::npos) << failed.error();

    EXPECT_FALSE(convertModel(test::fixture("mixed"), test::fixture("mixed")).ok());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(target))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"model.safetensors"});
    EXPECT_EQ(std::ifstream(target / "model.safetensors").rdbuf() != nullptr, true);
    std::string content;
    std::getline(std::ifstream(target / "model.safetensors"), content);
    EXPECT_EQ(content, "earlier");

    int progressCalls = 0;
    ASSERT_TRUE(convertModel(test::fixture("mixed"), target, [&](double done) {
                    ++progressCalls;
                    last = done;
                    return true;
                }).ok());
    EXPECT_EQ(last, 1.0);
    EXPECT_GT(progressCalls, 0);
}

// A converted file with one thing wrong is refused, naming what is wrong.
TEST_F(ModelConversion, DamagedInt8FilesAreRefused) {
    const fs::path good = dir_ / "good";
    ASSERT_TRUE(convertModel(test::fixture("mixed"), good).ok());
    const std::string layer = "encoder.layers.0.feed_forward1.linear1";
    struct Case {
        const char* what;
        std::function<void(Tensors&)> edit;
        std::string named;
    };
    const Case cases[] = {
        {"scales missing", [&](Tensors& t) { t.erase(layer + ".scales"); }, layer + ".scales"},
        {"scales misshapen",
         [&](Tensors& t) {
             auto& s = t[layer + ".scales"];
             s.shape = {s.shape[0] - 1};
             s.bytes.resize(s.bytes.size() - 4);
         },
         layer + ".scales"},
        {"scales beside a float weight",
         [&](Tensors& t) {
             t["joint.enc.scales"] = {"F32", {24}, std::string(96, '\0')};
         },
         "joint.enc.scales"},
        {"an int8 weight where floats belong",
         [&](Tensors& t) {
             auto& w = t["joint.enc.weight"];
             w = {"I8", w.shape, std::string(w.bytes.size() / 4, '\1')};
         },
         "joint.enc.weight"},
        {"one projection int8, another float",
         [&](Tensors& t) {
             const auto source = test::readSafeTensors(test::fixture("mixed") / "model.safetensors");
             t["encoder.layers.1.self_attn.linear_k.weight"] =
                 source.at("encoder.layers.1.self_attn.linear_k.weight");
             t.erase("encoder.layers.1.self_attn.linear_k.scales");
         },
         "encoder.layers.1.self_attn.linear_k.weight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir_ / "damaged";
        fs::remove_all(folder);
        fs::create_directories(folder);
        Tensors tensors = test::readSafeTensors(good / "model.safetensors");
        c.edit(tensors);
        test::writeSafeTensors(folder / "model.safetensors", tensors);
        fs::copy_file(good / "config.json", folder / "config.json");
        const auto check = checkModelFolder(folder);
        ASSERT_FALSE(check.ok());
        EXPECT_NE(check.error().find(c.named), std::string::npos) << check.error();
        EXPECT_FALSE(loadModel(folder, defaultLoadParams()).ok());
    }
}

} // namespace
} // namespace quorvel::asr
