// A polish tier as the application state and the panes show it.
#pragma once

#include <QString>

#include <vector>

namespace quorvel {

struct PolishTier {
    QString id; // the tier's key in the manifest
    QString name;
    QString modelID;
    QString blurb;
    double diskGB = 0;
    bool installed = false; // shown only; whether a tier is usable is TierManifest::isDeployed
    bool active = false;

    friend bool operator==(const PolishTier&, const PolishTier&) = default;

    // "light" and "flash", with "flash" active.
    static std::vector<PolishTier> builtIn();
};

namespace PolishTiers {
// The tier marked active; none when no tier is.
const PolishTier* active(const std::vector<PolishTier>& tiers);
// Marks `id` active and every other tier not; false, changing nothing, when no tier has that id.
bool makeActive(std::vector<PolishTier>& tiers, const QString& id);
} // namespace PolishTiers

} // namespace quorvel
