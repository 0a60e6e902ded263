/*
 * Lists the built-in polish models and switches which one is active.
 */
#include "quorvel/core/state/PolishTier.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvel {

std::vector<PolishTier> PolishTier::builtIn() {
    return {
        {u"light"_s, u"Light"_s, u"minicpm5-1b-4bit"_s, u"Fastest, 1B"_s, 0.6, true, false},
        {u"flash"_s, u"Flash"_s, u"qwen3.5-2b-4bit"_s, u"Best, the default"_s, 1.0, true, true},
    };
}

// The pointer leads into the given vector, so it is valid only as long as its elements stay in
// place; null means no active tier.
const PolishTier* PolishTiers::active(const std::vector<PolishTier>& tiers) {
    const auto it = std::find_if(tiers.begin(), tiers.end(), [](const PolishTier& t) { return t.active; });
    return it != tiers.end() ? &*it : nullptr;
}

bool PolishTiers::makeActive(std::vector<PolishTier>& tiers, const QString& id) {
    // Checked first because the loop below would clear every flag for an unknown id.
    if (std::none_of(tiers.begin(), tiers.end(), [&](const PolishTier& t) { return t.id == id; }))
        return false;
    for (PolishTier& tier : tiers)
        tier.active = tier.id == id;
    return true;
}

} // namespace quorvel
