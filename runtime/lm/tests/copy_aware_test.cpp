// Copy-aware decoding gives the tokens of plain greedy decoding, whatever its drafts hold; the cache
// (the hybrid's recurrent and convolution states too) goes back to the last token a draft kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Fixtures.h"
#include "PromptLookup.h"
#include "quorvel/lm/Generate.h"
#include "quorvel/lm/Model.h"

using namespace quorvel::lm;
using namespace quorvel::lm::test;

namespace {

struct Generation {
    std::vector<int> tokens;
    TokenIterator::DraftCounts counts;
    int drafterCalls = 0;
};

Generation generateTokens(const std::shared_ptr<const Model>& model, const std::vector<int>& prompt,
                          int maxTokens, Drafter drafter = {}) {
    GenerateParameters parameters;
    parameters.maxTokens = maxTokens;
    Generation run;
    if (drafter)
        parameters.drafter = [&](std::span<const int> p, std::span<const int> g, int most,
                                 std::vector<int>& out) {
            ++run.drafterCalls;
            drafter(p, g, most, out);
        };
    auto iterator = TokenIterator::create(model, prompt, parameters);
    EXPECT_TRUE(iterator.ok());
    for (;;) {
        auto token = iterator->next();
        EXPECT_TRUE(token.ok()) << token.error();
        if (!token.ok() || !*token) break;
        run.tokens.push_back(**token);
    }
    run.counts = iterator->draftCounts();
    return run;
}

// Drafts from the known greedy continuation, each token from `wrongFrom` on (in a draft) made wrong.
Drafter knowing(const std::vector<int>& truth, int wrongFrom, int vocab) {
    return [=](std::span<const int>, std::span<const int> generated, int most, std::vector<int>& draft) {
        draft.clear();
        for (std::size_t i = generated.size(); i < truth.size() && int(draft.size()) < most; ++i) {
            const bool wrong = int(draft.size()) >= wrongFrom;
            draft.push_back(wrong ? (truth[i] + 1) % vocab : truth[i]);
        }
    };
}

float maxDifference(std::span<const float> a, std::span<const float> b) {
    float worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

} // namespace

// Every fixture, with drafts wholly right, wrong from their fourth token, wrong from their first, and
// one token long: the same tokens as plain greedy decoding (whose first ones are the reference's), each
// draft that is partly right keeping just its right part. Drafts are checked with single-token
// decoding's arithmetic, so the tokens are the same however close two logits come.
TEST(CopyAware, GivesThePlainGreedyTokens) {
    constexpr int kSteps = 24;
    for (const auto& name : fixtureModels()) {
        const Reference ref = readReference(name);
        auto plainModel = Model::load(fixture(name), {.threads = 2, .copyAwareDecoding = false});
        auto model = Model::load(fixture(name), {.threads = 2});
        ASSERT_TRUE(plainModel.ok() && model.ok()) << name;
        const int vocab = (*model)->config().vocabSize;
        const Generation plain =
            generateTokens(*plainModel, ref.prompt, kSteps, knowing(ref.greedy, 99, vocab));
        ASSERT_EQ(plain.tokens.size(), std::size_t(kSteps)) << name;
        const GreedyRun reference = plainGreedy(**plainModel, ref);
        EXPECT_TRUE(followsReference(reference, ref.greedy)) << name;
        EXPECT_TRUE(std::equal(reference.tokens.begin(), reference.tokens.end(), plain.tokens.begin()))
            << name;
        EXPECT_EQ(plain.drafterCalls, 0) << name;
        struct Case {
            const char* what;
            int wrongFrom;
            int longest;
        };
        const std::vector<Case> cases = {{"right", 99, 8},
                                         {"wrong from the fourth", 3, 8},
                                         {"wrong from the first", 0, 8},
                                         {"one at a time", 99, 1}};
        for (const auto& c : cases) {
            Drafter drafter = knowing(plain.tokens, c.wrongFrom, vocab);
            const Generation run =
                generateTokens(*model, ref.prompt, kSteps, [&](auto p, auto g, int most, auto& out) {
                    drafter(p, g, std::min(most, c.longest), out);
                });
            EXPECT_EQ(run.tokens, plain.tokens) << name << ", " << c.what;
            EXPECT_GT(run.counts.checked, 0) << name << ", " << c.what;
        }
        // Right drafts, every token kept: a pass after token 1 (the first draft is 4 long), then after
        // tokens 6 and 15 (drafts of 8), and the last token not fed.
        const Generation right = generateTokens(*model, ref.prompt, kSteps, knowing(plain.tokens, 99, vocab));
        EXPECT_EQ(right.counts.checked, 3) << name;
        EXPECT_EQ(right.counts.accepted, 4 + 8 + 8) << name;
    }
}

// After a draft's pass, the cache taken back to j of its rows continues as a cache that only ever held
// those rows: keys and values beyond them are dropped, and the DeltaNet layers' convolution windows and
// recurrent states are those after row j. Through decode() the same bits; through the prompt pass the
// same up to the order of a few additions (float weights there, so that nothing else differs).
TEST(CopyAware, RewindLeavesTheCacheAsIfTheRowsNeverCame) {
    const std::vector<int> draft = {17, 250, 3, 99, 140, 8};
    struct Case {
        const char* model;
        bool promptPass;
    };
    for (const Case c : {Case{"qwen35-f32", true},
                         {"qwen3-f32", true},
                         {"qwen35-f32", false},
                         {"qwen35-q4-wide", false},
                         {"qwen3-q4-wide", false}}) {
        const Reference ref = readReference(c.model);
        auto model = Model::load(fixture(c.model), {.threads = 3});
        ASSERT_TRUE(model.ok()) << c.model;
        for (const int keep : {0, 1, 3, 6}) {
            const std::string what = std::string(c.model) + (c.promptPass ? " prompt pass" : " decode") +
                                     " keep " + std::to_string(keep);
            std::vector<float> logits, expected, rows;
            KVCache cache(**model), alone(**model);
            ASSERT_TRUE((*model)->forward(ref.prompt, cache, logits).ok());
            ASSERT_TRUE((*model)->forward(ref.prompt, alone, logits).ok());
            const int start = cache.length();
            cache.checkpoint();
            const auto status = c.promptPass ? (*model)->forward(draft, cache, rows, true)
                                             : (*model)->decode(draft, cache, rows);
            ASSERT_TRUE(status.ok()) << what;
            ASSERT_TRUE((*model)->rewind(cache, start + keep).ok()) << what;
            EXPECT_EQ(cache.length(), start + keep);
            const auto kept = std::span<const int>(draft).first(std::size_t(keep));
            if (keep > 0) {
                const auto pass = c.promptPass ? (*model)->forward(kept, alone, expected, true)
                                               : (*model)->decode(kept, alone, expected);
                ASSERT_TRUE(pass.ok()) << what;
            }
            // The next token, then one more, on both.
            for (const int next : {42, 7}) {
                ASSERT_TRUE((*model)->forward(std::span<const int>(&next, 1), cache, logits).ok());
                ASSERT_TRUE((*model)->forward(std::span<const int>(&next, 1), alone, expected).ok());
                if (c.promptPass)
                    EXPECT_LT(maxDifference(logits, expected), 1e-3f) << what;
                else
                    EXPECT_EQ(logits, expected) << what;
            }
        }
    }
}

TEST(CopyAware, RewindRefusesWhatItCannotUndo) {
    auto model = Model::load(fixture("qwen35-f32"), {.threads = 2});
    ASSERT_TRUE(model.ok());
    std::vector<float> logits;
    KVCache cache(**model);
    const std::vector<int> rows = {5, 6, 7};
    EXPECT_FALSE((*model)->rewind(cache, 0).ok()); // no checkpoint
    ASSERT_TRUE((*model)->forward(rows, cache, logits).ok());
    cache.checkpoint();
    ASSERT_TRUE((*model)->forward(rows, cache, logits).ok());
    EXPECT_FALSE((*model)->rewind(cache, 2).ok()); // before the checkpoint
    EXPECT_FALSE((*model)->rewind(cache, 7).ok()); // past the end
    EXPECT_EQ(cache.length(), 6);
    ASSERT_TRUE((*model)->forward(rows, cache, logits).ok());
    EXPECT_FALSE((*model)->rewind(cache, 6).ok()); // a second forward since: its states are gone
    EXPECT_EQ(cache.length(), 9);
}

// Drafts that never hold a right token are tried less and less often; the tokens stay the same.
TEST(CopyAware, FailingDraftsPause) {
    const Reference ref = readReference("qwen3-f32");
    auto model = Model::load(fixture("qwen3-f32"), {.threads = 2});
    auto plainModel = Model::load(fixture("qwen3-f32"), {.threads = 2, .copyAwareDecoding = false});
    ASSERT_TRUE(model.ok() && plainModel.ok());
    const int vocab = (*model)->config().vocabSize;
    const Generation plain = generateTokens(*plainModel, ref.prompt, 64);
    const Generation run = generateTokens(*model, ref.prompt, 64, knowing(plain.tokens, 0, vocab));
    EXPECT_EQ(run.tokens, plain.tokens);
    EXPECT_EQ(run.counts.accepted, 0);
    // Drafts after tokens 1 and 2, then after pauses of 2, 8 and 32 tokens: after tokens 4, 12 and 44.
    EXPECT_EQ(run.drafterCalls, 5);
}

TEST(CopyAware, PromptLookupDraftsWhatFollowedTheLatestTokens) {
    struct Case {
        const char* what;
        std::vector<int> prompt, generated;
        int most;
        std::vector<int> draft;
    };
    const std::vector<Case> cases = {
        {"three tokens match", {1, 2, 3, 4, 5, 6}, {2, 3, 4}, 8, {5, 6}},
        {"as many as asked", {1, 2, 3, 4, 5, 6}, {1}, 2, {2, 3}},
        {"the longest match wins", {7, 3, 9, 1, 3, 8}, {1, 3}, 8, {8}},
        {"one token when nothing longer matches", {4, 3, 9}, {8, 3}, 8, {9}},
        {"the match reaches back into the prompt", {4, 2, 9, 4, 2}, {9}, 8, {4, 2}},
        {"nothing after the match", {1, 2, 3}, {3}, 8, {}},
        {"no match", {1, 2, 3}, {9}, 8, {}},
        {"the first of several before any draft", {1, 5, 2, 1, 5, 3}, {1, 5}, 1, {2}},
    };
    for (const auto& c : cases) {
        PromptLookup lookup;
        std::vector<int> draft = {99};
        lookup(c.prompt, c.generated, c.most, draft);
        EXPECT_EQ(draft, c.draft) << c.what;
    }
    // A copy in progress goes on from where the previous draft began, not from the first or the latest
    // place the tokens occur.
    PromptLookup lookup;
    const std::vector<int> prompt = {1, 9, 1, 8, 1, 7};
    std::vector<int> draft;
    lookup(prompt, std::vector<int>{9}, 8, draft);
    EXPECT_EQ(draft, (std::vector<int>{1, 8, 1, 7}));
    lookup(prompt, std::vector<int>{9, 5, 1}, 8, draft);
    EXPECT_EQ(draft, (std::vector<int>{8, 1, 7}));
}
