#include "QvLm.h"

#include <iomanip>

#include "quorvel/lm/BpeTokenizer.h"
#include "quorvel/lm/Generate.h"
#include "quorvel/lm/ModelContainer.h"
#include "quorvel/runtime/CommandLine.h"

namespace quorvel::tools {

namespace {

int usage(std::ostream& err) {
    err << "usage: qv-lm MODEL_DIR [--encode] [--prompt TEXT] [--max-tokens N] [--threads N] [--plain]\n"
           "             [--exact-prompt]\n"
           "  --encode       print the ids the model is prompted with for the text (special tokens added)\n"
           "  --prompt TEXT  the prompt; standard input when absent\n"
           "  --max-tokens N stop after N new tokens, 1 to 1048576 (default 256)\n"
           "  --threads N    worker threads, 1 to 1024 (default: one per hardware thread)\n"
           "  --plain        decode token by token, without copy-aware drafts (the text is the same)\n"
           "  --exact-prompt the prompt pass within float rounding (three int8 planes), not as polish runs\n"
           "                 it (one plane, as decoding)\n";
    return 2;
}

} // namespace

int runQvLm(const std::vector<std::string>& args, const std::string& input, std::ostream& out,
            std::ostream& err) {
    using namespace quorvel::lm;
    if (args.empty()) return usage(err);
    const std::string& folder = args[0];
    bool encodeOnly = false, havePrompt = false;
    std::string prompt;
    int maxTokens = 256;
    LoadOptions options;
    options.int8PromptPass = true; // as polish runs it
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--encode") {
            encodeOnly = true;
        } else if (arg == "--plain") {
            options.copyAwareDecoding = false;
        } else if (arg == "--exact-prompt") {
            options.int8PromptPass = false;
        } else if (arg == "--prompt" && hasValue) {
            prompt = args[++i];
            havePrompt = true;
        } else if (arg == "--max-tokens" && hasValue) {
            const auto value = runtime::parseCount(args[++i].c_str(), 1, 1 << 20);
            if (!value) return usage(err);
            maxTokens = *value;
        } else if (arg == "--threads" && hasValue) {
            const auto value = runtime::parseCount(args[++i].c_str(), 1, 1024);
            if (!value) return usage(err);
            options.threads = *value;
        } else {
            return usage(err);
        }
    }
    if (!havePrompt) prompt = input;

    if (encodeOnly) {
        auto tokenizer = BpeTokenizer::fromFolder(folder);
        if (!tokenizer) {
            err << "qv-lm: " << tokenizer.error() << "\n";
            return 1;
        }
        const auto ids = encodePrompt(**tokenizer, prompt);
        for (std::size_t i = 0; i < ids.size(); ++i)
            out << (i ? " " : "") << ids[i];
        out << "\n";
        return 0;
    }

    FileTokenizerLoader loader;
    auto container = ModelContainer::load(folder, loader, options);
    if (!container) {
        err << "qv-lm: " << container.error() << "\n";
        return 1;
    }
    std::string failure;
    GenerateCompletionInfo info;
    TokenIterator::DraftCounts drafts;
    (*container)->perform([&](const ModelContext& context) {
        const auto ids = encodePrompt(*context.tokenizer, prompt);
        GenerateParameters parameters;
        parameters.maxTokens = maxTokens;
        auto iterator = TokenIterator::create(context.model, ids, parameters);
        if (!iterator) {
            failure = iterator.error();
            return;
        }
        auto result = generate(*iterator, int(ids.size()), context, [&](const GenerationEvent& event) {
            if (event.kind == GenerationEvent::Kind::Chunk) out << event.text << std::flush;
            return true;
        });
        drafts = iterator->draftCounts();
        if (result)
            info = *result;
        else
            failure = result.error();
    });
    out << "\n";
    if (!failure.empty()) {
        err << "qv-lm: " << failure << "\n";
        return 1;
    }
    err << std::fixed << std::setprecision(1) << "prompt: " << info.promptTokenCount << " tokens in "
        << std::setprecision(3) << info.promptSeconds << " s (" << std::setprecision(1)
        << (info.promptSeconds > 0 ? info.promptTokenCount / info.promptSeconds : 0.0)
        << " tokens/s); generated: " << info.generationTokenCount << " tokens, " << info.tokensPerSecond()
        << " tokens/s; drafts checked: " << drafts.checked << ", draft tokens kept: " << drafts.accepted
        << "\n";
    return 0;
}

} // namespace quorvel::tools
