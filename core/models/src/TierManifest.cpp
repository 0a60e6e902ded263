/*
 * Keeps the local record of installed model tiers, a JSON file in the model folder that maps a
 * tier identifier to its folder, version and display text. load() decodes it into a value;
 * upsert() takes such a value, replaces one entry, picks the default tier and writes the whole
 * file back. Nothing is cached, so a manifest loaded earlier doesn't see a later upsert(). Names
 * are checked when a path is built from them, not when the file is decoded.
 */
#include "quorvel/core/models/TierManifest.h"

#include "quorvel/core/base/AtomicFile.h"
#include "quorvel/core/base/JSONFileStore.h"
#include "quorvel/core/base/JsonFields.h"
#include "quorvel/core/base/JsonText.h"
#include "quorvel/core/base/ModelPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <climits>

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace quorvel {
namespace {

// A folder name from the file: one component, never "." or "..", nothing hidden.
bool isPlainFolderName(const QString& name) {
    return !name.isEmpty() && name.size() <= 255 && !name.startsWith(u'.') && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

std::optional<ManifestTier> decodeTier(const json& value) {
    JsonFields::ObjectReader r(value);
    ManifestTier t;
    t.displayName = r.string("displayName");
    t.folder = r.string("folder");
    t.version = r.string("version");
    t.blurb = r.string("blurb");
    if (!r.ok()) return std::nullopt;
    if (const auto it = value.find("pythonWF51F1"); it != value.end() && !it->is_null()) {
        if (!it->is_number()) return std::nullopt;
        t.pythonWF51F1 = it->get<double>();
    }
    // Absent and null both leave the field unset. Another type rejects the tier: "pure": 1 is an
    // error, not true.
    if (const auto it = value.find("pure"); it != value.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::nullopt;
        t.pure = it->get<bool>();
    }
    JsonFields::ObjectReader optional(value);
    t.contract = optional.optionalString("contract");
    if (!optional.ok()) return std::nullopt;
    return t;
}

} // namespace

// Accepts 1 to 64 characters: "flash" and "a-1" pass, while "Flash", "-a", "../up" and "" don't.
// What passes is also a plain folder name, which upsert() relies on when it uses the identifier as
// the folder.
bool TierManifest::isPlainIdentifier(const QString& tierID) {
    // Anchored at the very end: "$" would also accept a trailing line feed.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(u"[a-z0-9][a-z0-9_-]{0,63}"_s));
    return form.match(tierID).hasMatch();
}

QString TierManifest::path() {
    return ModelPaths::llm() + u"/manifest.json"_s;
}

// Unset optional members are left out, not written as null. Only the members named here are
// written, so others found in a loaded file are gone after the next save.
json TierManifest::toJson() const {
    json tierObjects = json::object();
    for (const auto& [id, t] : tiers) {
        json o{{"displayName", JsonFields::utf8(t.displayName)},
               {"folder", JsonFields::utf8(t.folder)},
               {"version", JsonFields::utf8(t.version)},
               {"blurb", JsonFields::utf8(t.blurb)}};
        if (t.pythonWF51F1) o["pythonWF51F1"] = *t.pythonWF51F1;
        if (t.pure) o["pure"] = *t.pure;
        if (t.contract) o["contract"] = JsonFields::utf8(*t.contract);
        tierObjects[JsonFields::utf8(id)] = std::move(o);
    }
    return json{{"schema", schema},
                {"defaultTier", JsonFields::utf8(defaultTier)},
                {"tiers", std::move(tierObjects)}};
}

// One tier that doesn't decode rejects the manifest, and upsert() then moves the file aside. Tier
// names aren't tested here: an odd one survives load and save, but directory() refuses it.
std::optional<TierManifest> TierManifest::fromJson(const json& value) {
    JsonFields::ObjectReader r(value);
    TierManifest m;
    m.schema = r.integer("schema", LLONG_MIN, LLONG_MAX);
    m.defaultTier = r.string("defaultTier");
    if (!r.ok()) return std::nullopt;
    const auto tiers = value.find("tiers");
    if (tiers == value.end() || !tiers->is_object()) return std::nullopt;
    for (const auto& [id, tier] : tiers->items()) {
        auto t = decodeTier(tier);
        if (!t) return std::nullopt;
        m.tiers.emplace(QString::fromStdString(id), std::move(*t));
    }
    return m;
}

std::optional<TierManifest> TierManifest::load() {
    const auto result = JSONFileStore::read(path());
    if (result.status != JSONFileStore::ReadStatus::ok) return std::nullopt;
    return fromJson(result.value);
}

// The folder is text from the file, so it is tested before it is joined: "../x" or "a/b" gives
// nullopt.
std::optional<QString> TierManifest::directory(const QString& tierID) const {
    if (!isPlainIdentifier(tierID)) return std::nullopt;
    const auto it = tiers.find(tierID);
    if (it == tiers.end() || !isPlainFolderName(it->second.folder)) return std::nullopt;
    return ModelPaths::llm() + u'/' + it->second.folder;
}

bool TierManifest::isDeployed(const QString& tierID) const {
    const auto folder = directory(tierID);
    if (!folder) return false;
    const QFileInfo config(*folder + u"/config.json"_s);
    // exists() follows links and is false for a dangling one; the second test lets such a link
    // count as present.
    if (!config.exists() && !config.isSymLink()) return false;
    // System is needed for QDir to list links whose target is missing.
    const auto names =
        QDir(*folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(names.begin(), names.end(),
                       [](const QString& n) { return n.endsWith(u".safetensors"_s); });
}

bool TierManifest::save(const QString& path) const {
    const auto bytes = JsonText::write(toJson(), JsonText::Layout::pretty);
    return bytes && AtomicFile::write(path, *bytes);
}

bool TierManifest::upsert(const QString& tierID, const QString& displayName, const QString& version,
                          const std::optional<QString>& blurb) {
    if (!isPlainIdentifier(tierID)) return false;
    // The installer is the file's one writer: a temporary beside it is one a killed save left behind,
    // hidden and never read again. Swept here, not in load(), which readers on other threads call.
    AtomicFile::removeStaleTemporaries(path());
    const auto current = load();
    // A file that does not read is kept beside it, as the other stores keep theirs: written over, the
    // other tiers' entries would be gone for good.
    if (!current && QFileInfo(path()).isFile() &&
        AtomicFile::moveAside(path(), QDateTime::currentDateTimeUtc()).isEmpty())
        return false;
    TierManifest manifest = current.value_or(TierManifest{});
    // The entry is replaced whole, so a contract stored for this tier before is dropped and a
    // blurb not given becomes empty text.
    manifest.tiers[tierID] = ManifestTier{displayName,  tierID, version,     blurb.value_or(QString()),
                                          std::nullopt, true,   std::nullopt};
    // Asked only once the new entry is in the map, because directory() finds the folder through
    // it. Installing "light" while "flash" is on disk keeps "flash" as the default; with the
    // "flash" folder missing it becomes "light".
    manifest.defaultTier = manifest.isDeployed(u"flash"_s) ? u"flash"_s : u"light"_s;
    return manifest.save(path());
}

} // namespace quorvel
