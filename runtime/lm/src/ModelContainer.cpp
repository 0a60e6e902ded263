#include "quorvel/lm/ModelContainer.h"

#include <algorithm>

namespace quorvel::lm {

using runtime::Error;
using runtime::Result;

Result<std::shared_ptr<ModelContainer>> ModelContainer::load(const std::string& directory,
                                                             const TokenizerLoader& loader,
                                                             const LoadOptions& options) {
    auto model = Model::load(directory, options);
    if (!model) return model.takeError();
    auto tokenizer = loader.load(directory);
    if (!tokenizer) return tokenizer.takeError();
    ModelContext context{(*model)->config(), std::move(*model), std::move(*tokenizer), {}};
    context.eosTokenIds = context.configuration.eosTokenIds;
    if (const auto eos = context.tokenizer->eosToken())
        if (const auto id = context.tokenizer->tokenToId(*eos))
            if (std::find(context.eosTokenIds.begin(), context.eosTokenIds.end(), *id) ==
                context.eosTokenIds.end())
                context.eosTokenIds.push_back(*id);
    return std::make_shared<ModelContainer>(std::move(context));
}

} // namespace quorvel::lm
