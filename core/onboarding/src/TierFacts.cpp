/*
 * Puts together a tier's name, size line and ratings from built-in values, then replaces those the
 * remote manifest supplies. Without a manifest entry the built-in facts stand.
 */
#include "quorvel/core/onboarding/TierFacts.h"

using namespace Qt::StringLiterals;

namespace quorvel {

TierFacts TierFacts::facts(const QString& tier, const std::optional<RemoteManifest>& manifest) {
    // Light is the fast one, Flash the accurate, multilingual one.
    const bool flash = tier == u"flash"_s;
    // Any tier other than flash gets the light facts.
    TierFacts facts = flash ? TierFacts{u"flash"_s, u"Flash"_s, u"1.0 GB · 6 languages"_s, 0.62, 0.95}
                            : TierFacts{u"light"_s, u"Light"_s, u"0.6 GB · English"_s, 0.95, 0.62};
    const QString languages = flash ? u"6 languages"_s : u"English"_s;
    const RemoteTier* remote = manifest ? manifest->tier(tier) : nullptr;
    if (!remote) return facts;
    if (!remote->displayName.isEmpty()) facts.name = remote->displayName;
    // A size below one byte keeps the built-in line. For light, 1610612736 bytes without a blurb
    // give "1.5 GB · English".
    if (remote->bytes >= 1)
        facts.sizeLine = QString::asprintf("%.1f GB", double(remote->bytes) / 1073741824.0) + u" · "_s +
                         remote->blurb.value_or(languages);
    if (remote->speed) facts.speed = *remote->speed;
    if (remote->accuracy) facts.accuracy = *remote->accuracy;
    return facts;
}

} // namespace quorvel
