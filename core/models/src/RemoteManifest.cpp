/*
 * Turns the server's manifest JSON into tiers keyed by identifier and answers lookups and size
 * checks on them. One malformed tier under a usable name rejects the whole manifest, while a tier
 * with an odd name is passed over. Sizes are decoded at any 64-bit value, so a caller has to ask
 * sizeFault() before relying on them.
 */
#include "quorvel/core/models/RemoteManifest.h"

#include "quorvel/core/base/JsonFields.h"
#include "quorvel/core/models/TierManifest.h"

#include <climits>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

std::optional<RemoteTier> decodeTier(const nlohmann::json& value) {
    JsonFields::ObjectReader r(value);
    RemoteTier t;
    t.version = r.string("version");
    t.key = r.string("key");
    t.bytes = r.integer("bytes", LLONG_MIN, LLONG_MAX);
    t.sha256 = r.string("sha256");
    t.unpackedBytes = r.optionalInteger("unpackedBytes", LLONG_MIN, LLONG_MAX);
    t.displayName = r.string("displayName");
    t.blurb = r.optionalString("blurb");
    t.speed = r.optionalNumber("speed");
    t.accuracy = r.optionalNumber("accuracy");
    if (!r.ok()) return std::nullopt;
    return t;
}

} // namespace

std::optional<RemoteManifest> RemoteManifest::fromJson(const nlohmann::json& value) {
    JsonFields::ObjectReader r(value);
    RemoteManifest m;
    m.schema = r.integer("schema", LLONG_MIN, LLONG_MAX);
    m.defaultTier = r.optionalString("defaultTier");
    if (!r.ok()) return std::nullopt;
    const auto tiers = value.find("tiers");
    if (tiers == value.end() || !tiers->is_object()) return std::nullopt;
    for (const auto& [id, tier] : tiers->items()) {
        const QString identifier = QString::fromStdString(id);
        // The name is tested before the body is decoded, so "a/b" with a broken body is skipped,
        // while the same body under "flash" fails the manifest.
        if (!TierManifest::isPlainIdentifier(identifier)) continue;
        auto t = decodeTier(tier);
        if (!t) return std::nullopt;
        m.tiers.emplace(identifier, std::move(*t));
    }
    return m;
}

std::optional<QString> RemoteTier::sizeFault() const {
    const qint64 unpacked = unpackedBytes.value_or(bytes);
    // Testing bytes <= 0 first keeps LLONG_MAX - bytes from overflowing. The last test is bytes +
    // unpacked > LLONG_MAX, written without the sum.
    if (bytes <= 0 || unpacked < 0 || unpacked > LLONG_MAX - bytes)
        return u"The server lists an impossible size for this model"_s;
    return std::nullopt;
}

const RemoteTier* RemoteManifest::tier(const QString& id) const {
    const auto it = tiers.find(id);
    return it == tiers.end() ? nullptr : &it->second;
}

} // namespace quorvel
