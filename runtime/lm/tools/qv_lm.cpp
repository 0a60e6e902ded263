// qv-lm: loads a model folder and either prints the token ids of standard input (--encode) or
// streams the greedy continuation of a prompt, then the speeds.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "quorvel/lm/BpeTokenizer.h"
#include "quorvel/lm/Generate.h"
#include "quorvel/lm/ModelContainer.h"
#include "quorvel/runtime/CommandLine.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: qv-lm MODEL_DIR [--encode] [--prompt TEXT] [--max-tokens N] [--threads N]\n"
                         "  --encode       print the token ids of standard input (special tokens added)\n"
                         "  --prompt TEXT  the prompt; standard input when absent\n"
                         "  --max-tokens N stop after N new tokens, 1 to 1048576 (default 256)\n"
                         "  --threads N    worker threads, 1 to 1024 (default: one per hardware thread)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace quorvel::lm;
    if (argc < 2) return usage();
    const std::string folder = argv[1];
    bool encodeOnly = false;
    std::string prompt;
    bool havePrompt = false;
    int maxTokens = 256, threads = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--encode")
            encodeOnly = true;
        else if (arg == "--prompt" && hasValue)
            prompt = argv[++i], havePrompt = true;
        else if (arg == "--max-tokens" && hasValue) {
            const auto value = quorvel::runtime::parseCount(argv[++i], 1, 1 << 20);
            if (!value) return usage();
            maxTokens = *value;
        } else if (arg == "--threads" && hasValue) {
            const auto value = quorvel::runtime::parseCount(argv[++i], 1, 1024);
            if (!value) return usage();
            threads = *value;
        } else {
            return usage();
        }
    }
    if (!havePrompt)
        prompt.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

    if (encodeOnly) {
        auto tokenizer = BpeTokenizer::fromFolder(folder);
        if (!tokenizer) {
            std::fprintf(stderr, "qv-lm: %s\n", tokenizer.error().c_str());
            return 1;
        }
        const auto ids = (*tokenizer)->encode(prompt);
        for (std::size_t i = 0; i < ids.size(); ++i)
            std::printf("%s%d", i ? " " : "", ids[i]);
        std::printf("\n");
        return 0;
    }

    FileTokenizerLoader loader;
    auto container = ModelContainer::load(folder, loader, {.threads = threads});
    if (!container) {
        std::fprintf(stderr, "qv-lm: %s\n", container.error().c_str());
        return 1;
    }
    std::string failure;
    GenerateCompletionInfo info;
    (*container)->perform([&](const ModelContext& context) {
        const auto ids = context.tokenizer->encode(prompt, true);
        GenerateParameters parameters;
        parameters.maxTokens = maxTokens;
        auto iterator = TokenIterator::create(context.model, ids, parameters);
        if (!iterator) {
            failure = iterator.error();
            return;
        }
        auto result = generate(*iterator, int(ids.size()), context, [](const GenerationEvent& event) {
            if (event.kind == GenerationEvent::Kind::Chunk) {
                std::fwrite(event.text.data(), 1, event.text.size(), stdout);
                std::fflush(stdout);
            }
            return true;
        });
        if (result)
            info = *result;
        else
            failure = result.error();
    });
    std::printf("\n");
    if (!failure.empty()) {
        std::fprintf(stderr, "qv-lm: %s\n", failure.c_str());
        return 1;
    }
    std::fprintf(stderr, "prompt: %d tokens in %.3f s (%.1f tokens/s); generated: %d tokens, %.1f tokens/s\n",
                 info.promptTokenCount, info.promptSeconds,
                 info.promptSeconds > 0 ? info.promptTokenCount / info.promptSeconds : 0.0,
                 info.generationTokenCount, info.tokensPerSecond());
    return 0;
}
