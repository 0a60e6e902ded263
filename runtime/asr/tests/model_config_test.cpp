// Reading config.json: the framework's defaults for absent keys and its special values.
#include <gtest/gtest.h>

#include "AsrTestSupport.h"
#include "ModelConfig.h"

namespace quorvel::asr {
namespace {

std::string fixtureConfigWith(const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json config = test::readJson(test::fixture("mixed") / "config.json");
    edit(config);
    return config.dump();
}

TEST(ModelConfig, FrontEndDefaultsAndSpecialValues) {
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> edit;
        float preemphasis, logGuard, highFrequency;
    };
    const float guard = 5.9604644775390625e-08f;
    const Case cases[] = {
        {"absent keys take the defaults", [](nlohmann::json&) {}, 0.97f, guard, 8000.0f},
        {"explicit pre-emphasis", [](nlohmann::json& c) { c["preprocessor"]["preemph"] = 0.5; }, 0.5f, guard,
         8000.0f},
        {"null switches pre-emphasis off", [](nlohmann::json& c) { c["preprocessor"]["preemph"] = nullptr; },
         0.0f, guard, 8000.0f},
        {"guard by name", [](nlohmann::json& c) { c["preprocessor"]["log_zero_guard_value"] = "eps"; }, 0.97f,
         1.1920929e-07f, 8000.0f},
        {"null upper frequency is half the rate",
         [](nlohmann::json& c) { c["preprocessor"]["highfreq"] = nullptr; }, 0.97f, guard, 8000.0f},
        {"upper frequency", [](nlohmann::json& c) { c["preprocessor"]["highfreq"] = 7600; }, 0.97f, guard,
         7600.0f},
    };
    for (const auto& c : cases) {
        const auto config = ModelConfig::parse(fixtureConfigWith(c.edit));
        ASSERT_TRUE(config.ok()) << c.what << ": " << config.error();
        EXPECT_FLOAT_EQ(config->frontEnd.preemphasis, c.preemphasis) << c.what;
        EXPECT_FLOAT_EQ(config->frontEnd.logGuard, c.logGuard) << c.what;
        EXPECT_FLOAT_EQ(config->frontEnd.highFrequency, c.highFrequency) << c.what;
    }
}

TEST(ModelConfig, ReadsTheModelShape) {
    const auto config = ModelConfig::parse(fixtureConfigWith([](nlohmann::json&) {}));
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config->frontEnd.windowLength, 400);
    EXPECT_EQ(config->frontEnd.hopLength, 160);
    EXPECT_EQ(config->encoder.subsamplingStages, 3);
    EXPECT_EQ(config->encoder.subsampledFeatures(), 4);
    EXPECT_EQ(config->transducer.blank(), 12);
    EXPECT_EQ(config->transducer.jointOutputs(), 18);
    EXPECT_EQ(config->transducer.durations, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(config->transducer.maxSymbolsPerFrame, 10);
}

TEST(ModelConfig, RefusesWhatWeDoNotRun) {
    const std::pair<std::function<void(nlohmann::json&)>, std::string> cases[] = {
        {[](nlohmann::json& c) { c["preprocessor"]["exact_pad"] = true; }, "exact_pad"},
        {[](nlohmann::json& c) { c["preprocessor"]["window"] = "hamming"; }, "window"},
        {[](nlohmann::json& c) { c["preprocessor"]["normalize"] = "all_features"; }, "normalize"},
        {[](nlohmann::json& c) { c["preprocessor"]["log_zero_guard_value"] = "huge"; },
         "log_zero_guard_value"},
        {[](nlohmann::json& c) {
             c["encoder"]["att_context_size"] = {70, 13};
         },
         "full attention"},
        {[](nlohmann::json& c) { c["encoder"]["self_attention_model"] = "abs_pos"; }, "self_attention_model"},
        {[](nlohmann::json& c) { c["encoder"]["n_heads"] = 5; }, "multiple of n_heads"},
        {[](nlohmann::json& c) { c["joint"]["jointnet"]["activation"] = "tanh"; }, "activation"},
        {[](nlohmann::json& c) {
             c["decoding"]["durations"] = {0, -1};
         },
         "durations"},
        {[](nlohmann::json& c) { c["preprocessor"]["window_size"] = 0.05; }, "must fit in n_fft"},
        // Values past int must not wrap round into range, nor reach a float-to-int conversion.
        {[](nlohmann::json& c) {
             c["decoding"]["durations"] = {0, 1, 2, 3, 4294967300ll};
         },
         "durations"},
        {[](nlohmann::json& c) {
             c["decoding"]["durations"] = {0, 1, 2, 3, 18446744073709551615ull};
         },
         "durations"},
        {[](nlohmann::json& c) { c["joint"]["num_extra_outputs"] = 4294967301ll; }, "num_extra_outputs"},
        {[](nlohmann::json& c) { c["preprocessor"]["window_size"] = 1e300; }, "must fit in n_fft"},
        {[](nlohmann::json& c) { c["preprocessor"]["window_stride"] = -1e300; },
         "invalid \"preprocessor.window_stride\": not a number above zero"},
        // Callers pass 16 kHz audio only.
        {[](nlohmann::json& c) { c["preprocessor"]["sample_rate"] = 8000; },
         "sample_rate 8000 is not supported"},
        // Float settings past float, and values that turn the log of silence into -inf or NaN.
        {[](nlohmann::json& c) { c["preprocessor"]["preemph"] = 1e300; },
         "invalid \"preprocessor.preemph\": not a finite number"},
        {[](nlohmann::json& c) { c["preprocessor"]["highfreq"] = 1e39; },
         "invalid \"preprocessor.highfreq\": not a finite number"},
        {[](nlohmann::json& c) { c["preprocessor"]["log_zero_guard_value"] = 0; },
         "log_zero_guard_value must be"},
        {[](nlohmann::json& c) { c["preprocessor"]["log_zero_guard_value"] = -1e-5; },
         "log_zero_guard_value must be"},
        {[](nlohmann::json& c) { c["preprocessor"]["mag_power"] = 0; }, "mag_power must be greater"},
        // Sizes that would overflow int or allocate gigabytes before any weight is read.
        {[](nlohmann::json& c) { c["preprocessor"]["n_fft"] = 1 << 19; },
         "n_fft must be a power of two of at most"},
        {[](nlohmann::json& c) { c["preprocessor"]["features"] = c["encoder"]["feat_in"] = 300; },
         "must not exceed"},
        {[](nlohmann::json& c) {
             c["encoder"].update({{"d_model", 1000000}, {"ff_expansion_factor", 4096}});
         },
         "ff_expansion_factor must be at most"},
        {[](nlohmann::json& c) { c["decoding"]["greedy"]["max_symbols"] = 1000000; },
         "max_symbols must be at most"},
        {[](nlohmann::json& c) { c["encoder"]["subsampling_conv_channels"] = 1000000; },
         "subsampling_conv_channels × the subsampled feat_in"},
    };
    for (const auto& [edit, word] : cases) {
        const auto config = ModelConfig::parse(fixtureConfigWith(edit));
        ASSERT_FALSE(config.ok()) << word;
        EXPECT_NE(config.error().find(word), std::string::npos) << config.error();
    }
}

} // namespace
} // namespace quorvel::asr
