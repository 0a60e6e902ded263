// The installed polish tiers: models/llm/manifest.json and the tier folders beside it.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>

namespace quorvel {

struct ManifestTier {
    QString displayName;
    QString folder; // one plain name inside models/llm/; the installer writes the tier identifier
    QString version;
    QString blurb;
    std::optional<double> pythonWF51F1; // carried, never acted on
    std::optional<bool> pure;
    std::optional<QString> contract; // carried, never acted on

    friend bool operator==(const ManifestTier&, const ManifestTier&) = default;
};

struct TierManifest {
    qint64 schema = 1;
    QString defaultTier;
    std::map<QString, ManifestTier> tiers;

    friend bool operator==(const TierManifest&, const TierManifest&) = default;

    // Reads the file afresh (no cache); none when it is missing, unreadable or does not decode.
    static std::optional<TierManifest> load();
    // Records an installed tier and writes the file, first removing what an interrupted save left
    // beside it. False when the write failed: the tier is on disk but not listed, which the
    // installer must report.
    static bool upsert(const QString& tierID, const QString& displayName, const QString& version,
                       const std::optional<QString>& blurb);

    // The folder of a listed tier inside models/llm/; none for an unlisted tier or for an identifier
    // or folder that is not a plain name, so that nothing outside models/llm/ can ever be named.
    std::optional<QString> directory(const QString& tierID) const;
    // Listed, with "config.json" and at least one "*.safetensors" file in its folder.
    bool isDeployed(const QString& tierID) const;
    // Pretty-printed, atomic; false on an encoding or write error.
    bool save(const QString& path) const;

    nlohmann::json toJson() const;
    static std::optional<TierManifest> fromJson(const nlohmann::json& value);

    static QString path();
    // ^[a-z0-9][a-z0-9_-]{0,63}$
    static bool isPlainIdentifier(const QString& tierID);
};

} // namespace quorvel
