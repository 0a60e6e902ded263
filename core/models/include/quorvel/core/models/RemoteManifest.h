// The backend's list of downloadable polish tiers ("v1/manifest").
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>

namespace quorvel {

struct RemoteTier {
    QString version; // opaque; compared with the installed version as text
    QString key;     // carried
    qint64 bytes = 0;
    QString sha256; // 64 hexadecimal digits, compared without regard to case
    std::optional<qint64> unpackedBytes;
    QString displayName;
    std::optional<QString> blurb;
    std::optional<double> speed;    // carried
    std::optional<double> accuracy; // carried

    // Why the sizes cannot be right (no archive size, a negative size, or a total of archive and
    // unpacked files past what a size can count); none when they can. Such a tier is never fetched: its
    // sizes are what the download is capped at and the free space checked against.
    std::optional<QString> sizeFault() const;

    friend bool operator==(const RemoteTier&, const RemoteTier&) = default;
};

struct RemoteManifest {
    qint64 schema = 1;
    std::optional<QString> defaultTier;
    std::map<QString, RemoteTier> tiers;

    friend bool operator==(const RemoteManifest&, const RemoteManifest&) = default;

    // None when a required member is missing, null or of another type. A tier whose identifier is not
    // a plain name (identifiers become folder names) is left out, and the rest still reads.
    static std::optional<RemoteManifest> fromJson(const nlohmann::json& value);
    const RemoteTier* tier(const QString& id) const;
};

} // namespace quorvel
