#include "quorvel/lm/Generate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Fixtures.h"
#include "Utf8.h"
#include "quorvel/lm/BpeTokenizer.h"
#include "quorvel/lm/ModelContainer.h"

using namespace quorvel::lm;
using namespace quorvel::lm::test;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<ModelContainer> container(const std::string& folder) {
    FileTokenizerLoader loader;
    auto loaded = ModelContainer::load(folder, loader, {.threads = 2});
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
    return loaded.ok() ? *loaded : nullptr;
}

struct Outcome {
    std::vector<std::string> chunks;
    GenerateCompletionInfo info;
    std::string error;
    int infoEvents = 0;
};

Outcome run(ModelContainer& model, const std::vector<int>& prompt, GenerateParameters parameters,
            int stopAfter = -1) {
    Outcome out;
    model.perform([&](const ModelContext& context) {
        auto iterator = TokenIterator::create(context.model, prompt, parameters);
        if (!iterator) {
            out.error = iterator.error();
            return;
        }
        auto info = generate(*iterator, int(prompt.size()), context, [&](const GenerationEvent& event) {
            if (event.kind == GenerationEvent::Kind::Info) {
                ++out.infoEvents;
                return true;
            }
            out.chunks.push_back(event.text);
            return stopAfter < 0 || int(out.chunks.size()) < stopAfter;
        });
        if (info)
            out.info = *info;
        else
            out.error = info.error();
    });
    return out;
}

std::string joined(const std::vector<std::string>& chunks) {
    std::string text;
    for (const auto& chunk : chunks)
        text += chunk;
    return text;
}

} // namespace

TEST(Generate, StreamsTheGreedyContinuation) {
    for (const auto& name : fixtureModels()) {
        const Reference ref = readReference(name);
        auto model = container(fixture(name));
        ASSERT_TRUE(model);
        GenerateParameters parameters;
        parameters.maxTokens = int(ref.greedy.size());
        const Outcome result = run(*model, ref.prompt, parameters);
        ASSERT_EQ(result.error, "") << name;
        // The continuations hold no end-of-sequence token, so all of them stream: plain greedy decoding's
        // tokens, which are the reference's (see followsReference).
        GreedyRun plain;
        model->perform([&](const ModelContext& context) { plain = plainGreedy(*context.model, ref); });
        EXPECT_TRUE(followsReference(plain, ref.greedy)) << name;
        const auto tokenizer = *BpeTokenizer::fromFolder(fixture(name));
        EXPECT_EQ(joined(result.chunks), tokenizer->decode(plain.tokens)) << name;
        EXPECT_EQ(result.info.generationTokenCount, int(ref.greedy.size()));
        EXPECT_EQ(result.info.promptTokenCount, int(ref.prompt.size()));
        EXPECT_EQ(result.info.stopReason, GenerateCompletionInfo::StopReason::MaxTokens);
        EXPECT_EQ(result.infoEvents, 1);
        // Token bytes arrive split across tokens; no chunk may carry half a character.
        for (const auto& chunk : result.chunks)
            EXPECT_EQ(utf8::repaired(chunk), chunk) << name;
    }
}

TEST(Generate, PrefillStepsDoNotChangeTheResult) {
    const Reference ref = readReference("llama-q4");
    auto model = container(fixture("llama-q4"));
    ASSERT_TRUE(model);
    GenerateParameters whole, steps;
    whole.maxTokens = steps.maxTokens = 6;
    // Pieces of several tokens each (4 and 3): a piece of one token takes single-token decoding's
    // int8 arithmetic, whose logits differ from the prompt pass's within kInt8Spread.
    steps.prefillStepSize = 4;
    EXPECT_EQ(run(*model, ref.prompt, whole).chunks, run(*model, ref.prompt, steps).chunks);
}

// A prompt that begins with a kept prefix runs only its own tokens after a copy of the prefix's cache:
// its tokens are those of running both parts on one cache, however often the prefix is used (no
// generation writes into it), and still the reference's. Split at one token, in the middle and after
// the whole prompt; the hybrid fixtures carry a convolution window and recurrent state across.
TEST(Generate, AKeptPrefixGivesTheTokensOfRunningBothParts) {
    for (const auto& name : fixtureModels()) {
        const Reference ref = readReference(name);
        auto model = container(fixture(name));
        ASSERT_TRUE(model);
        for (const std::size_t split : {std::size_t(1), ref.prompt.size() / 2, ref.prompt.size()}) {
            GreedyRun inParts;
            std::shared_ptr<const PromptPrefix> prefix;
            model->perform([&](const ModelContext& context) {
                inParts = greedyInParts(*context.model, ref.prompt, split, ref.greedy.size());
                auto computed = PromptPrefix::compute(
                    context.model, std::vector<int>(ref.prompt.begin(), ref.prompt.begin() + long(split)), 4);
                ASSERT_TRUE(computed.ok()) << computed.error();
                prefix = *computed;
            });
            ASSERT_TRUE(prefix);
            EXPECT_TRUE(followsReference(inParts, ref.greedy)) << name << " split " << split;
            const auto tokenizer = *BpeTokenizer::fromFolder(fixture(name));
            GenerateParameters parameters;
            parameters.maxTokens = int(ref.greedy.size());
            parameters.prefix = prefix;
            for (int use = 0; use < 2; ++use)
                EXPECT_EQ(joined(run(*model, ref.prompt, parameters).chunks),
                          tokenizer->decode(inParts.tokens))
                    << name << " split " << split << " use " << use;
        }
    }
}

// A prefix serves only prompts of its own model that begin with its tokens.
TEST(Generate, RefusesAPrefixThePromptDoesNotBeginWith) {
    auto model = container(fixture("qwen3-f32"));
    auto other = container(fixture("qwen35-f32"));
    ASSERT_TRUE(model && other);
    std::shared_ptr<const PromptPrefix> prefix, foreign;
    model->perform([&](const ModelContext& c) { prefix = *PromptPrefix::compute(c.model, {1, 2, 3}); });
    other->perform([&](const ModelContext& c) { foreign = *PromptPrefix::compute(c.model, {1, 2}); });
    struct Case {
        const char* what;
        std::vector<int> prompt;
        std::shared_ptr<const PromptPrefix> prefix;
        bool refused;
    };
    const Case cases[] = {
        {"begins with it", {1, 2, 3, 4}, prefix, false},   {"is it", {1, 2, 3}, prefix, false},
        {"differs inside it", {1, 5, 3, 4}, prefix, true}, {"is shorter", {1, 2}, prefix, true},
        {"another model's", {1, 2, 3}, foreign, true},
    };
    for (const Case& c : cases) {
        GenerateParameters parameters;
        parameters.maxTokens = 2;
        parameters.prefix = c.prefix;
        EXPECT_EQ(run(*model, c.prompt, parameters).error.empty(), !c.refused) << c.what;
    }
    model->perform([&](const ModelContext& c) {
        EXPECT_FALSE(PromptPrefix::compute(c.model, {}).ok());
        KVCache mine(*c.model);
        EXPECT_FALSE(c.model->copyCache(foreign->cache(), mine).ok());
    });
}

TEST(Generate, StopsAtEndOfSequenceFromGenerationConfig) {
    const Reference ref = readReference("llama-f16");
    const fs::path dir = fs::temp_directory_path() / ("qv-lm-eos-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(fixture("llama-f16")))
        fs::copy(entry.path(), dir / entry.path().filename());
    // The third greedy token becomes the end: two tokens stream, the end token itself does not.
    std::ofstream(dir / "generation_config.json") << R"({"eos_token_id": [)" << ref.greedy[2] << "]}";
    auto model = container(dir.string());
    ASSERT_TRUE(model);
    GenerateParameters parameters;
    parameters.maxTokens = 8;
    const Outcome result = run(*model, ref.prompt, parameters);
    EXPECT_EQ(result.info.stopReason, GenerateCompletionInfo::StopReason::EndOfSequence);
    EXPECT_EQ(result.info.generationTokenCount, 2);
    const auto tokenizer = *BpeTokenizer::fromFolder(dir.string());
    EXPECT_EQ(joined(result.chunks),
              tokenizer->decode(std::vector<int>(ref.greedy.begin(), ref.greedy.begin() + 2)));
    fs::remove_all(dir);
}

TEST(Generate, HandlerCanStopAndZeroTokensProduceNothing) {
    const Reference ref = readReference("qwen3-f32");
    auto model = container(fixture("qwen3-f32"));
    ASSERT_TRUE(model);
    GenerateParameters parameters;
    parameters.maxTokens = 8;
    const Outcome stopped = run(*model, ref.prompt, parameters, 1);
    EXPECT_EQ(stopped.chunks.size(), 1u);
    EXPECT_EQ(stopped.info.stopReason, GenerateCompletionInfo::StopReason::Stopped);

    parameters.maxTokens = 0;
    const Outcome none = run(*model, ref.prompt, parameters);
    EXPECT_EQ(none.error, "");
    EXPECT_TRUE(none.chunks.empty());
    EXPECT_EQ(none.info.generationTokenCount, 0);
}

TEST(Generate, RefusesSettingsItCannotHonour) {
    auto model = container(fixture("qwen3-f32"));
    ASSERT_TRUE(model);
    struct Case {
        const char* what;
        GenerateParameters parameters;
    };
    std::vector<Case> cases(5);
    cases[0] = {"temperature", {}};
    cases[0].parameters.temperature = 0.7f;
    cases[1] = {"top-k", {}};
    cases[1].parameters.topK = 40;
    cases[2] = {"repetition penalty", {}};
    cases[2].parameters.repetitionPenalty = 1.1f;
    cases[3] = {"cache bits", {}};
    cases[3].parameters.kvBits = 4;
    cases[4] = {"prefill step", {}};
    cases[4].parameters.prefillStepSize = 0;
    for (const auto& c : cases)
        EXPECT_NE(run(*model, {1, 2}, c.parameters).error, "") << c.what;
    EXPECT_NE(run(*model, {}, {}).error, "");
    EXPECT_NE(run(*model, {1, 5000}, {}).error.find("outside the vocabulary"), std::string::npos);
}

// Each tier stops at every end of a turn its files name: Qwen3.5's <|im_end|> and <|endoftext|> (in the
// text settings and at the top of its configuration), MiniCPM5's </s> and <|im_end|>.
TEST(Generate, EndOfTurnIdsOfBothTiers) {
    for (const auto& [name, ends] :
         {std::pair{"qwen35-q4", std::vector<int>{300, 302}}, {"minicpm5-q4", std::vector<int>{1, 301}}}) {
        auto model = container(fixture(name));
        ASSERT_TRUE(model);
        model->perform([&, &ends = ends](const ModelContext& context) {
            std::vector<int> ids = context.eosTokenIds;
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, ends) << name;
        });
    }
}
