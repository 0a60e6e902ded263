#pragma once
// A loaded model folder: configuration, weights and tokenizer, used by one generation at a time.
//
//   FileTokenizerLoader loader;
//   auto container = ModelContainer::load("/models/llm/flash", loader);
//   (*container)->perform([&](const ModelContext& context) { ... generate(...) ... });
//
// perform() gives exclusive access: calls from other threads wait until the running one returns.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quorvel/lm/Model.h"
#include "quorvel/lm/ModelConfig.h"
#include "quorvel/lm/Tokenizer.h"

namespace quorvel::lm {

struct ModelContext {
    ModelConfig configuration;
    std::shared_ptr<const Model> model;
    std::shared_ptr<const Tokenizer> tokenizer;
    std::vector<int> eosTokenIds; // the configuration's and the tokenizer's end-of-sequence ids
};

class ModelContainer {
public:
    // Reads "config.json" and the weights, then asks `loader` for the folder's tokenizer. The error
    // says what was wrong (missing file, bad tensor, tokenizer failure).
    static runtime::Result<std::shared_ptr<ModelContainer>>
    load(const std::string& directory, const TokenizerLoader& loader, const LoadOptions& options = {});
    explicit ModelContainer(ModelContext context) : context_(std::move(context)) {}

    template <typename Body> decltype(auto) perform(Body&& body) {
        std::lock_guard lock(mutex_);
        return body(static_cast<const ModelContext&>(context_));
    }

private:
    std::mutex mutex_;
    ModelContext context_;
};

} // namespace quorvel::lm
