/*
 * Turns a model folder into one gzip-compressed tar and lists it in the output folder's manifest.
 * packTier drives the work: it checks the request, collects the members, writes the archive under
 * a temporary name, renames it, measures and hashes it, and records the result last, so a run that
 * fails earlier leaves the manifest as it was. The sorted member list is shared by the model
 * check, the archive writing and the unpacked total. Errors travel up through the `error` string,
 * and the first one ends the run.
 */
#include "TierPacker.h"

#include "quorvel/core/base/JSONFileStore.h"
#include "quorvel/core/base/JsonFields.h"
#include "quorvel/core/base/Sha256.h"
#include "quorvel/core/models/TierManifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace quorvel::backend {
namespace {

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

struct Member {
    QString relative; // inside the model folder
    QFileInfo info;   // symbolic links followed: a model cache's links become plain files
};

// Visible files and folders, sorted, so that the same folder always packs to the same entries.
std::vector<Member> collect(const QString& relativeFolder) {
    const QString folder = QFileInfo(relativeFolder).absoluteFilePath();
    std::vector<Member> members;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    const QDir root(folder);
    while (it.hasNext()) {
        it.next();
        const QString relative = root.relativeFilePath(it.filePath());
        const auto parts = relative.split(u'/');
        // Tests each part of the path, not just the last: ".cache/x.json" is left out because its
        // folder is hidden.
        if (std::any_of(parts.begin(), parts.end(), [](const QString& p) { return p.startsWith(u'.'); }))
            continue;
        // The name stays that of the link while size, time and content come from its target, so a
        // link "config.json" to a blob is packed as "config.json".
        members.push_back({relative, QFileInfo(QFileInfo(it.filePath()).canonicalFilePath())});
    }
    // The iterator promises no order. A folder's path is a prefix of its children's, so "a" sorts
    // before "a/b" and is written first.
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.relative < b.relative; });
    return members;
}

bool writeEntry(archive* out, const QString& name, const QFileInfo& info, QString& error) {
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
    // Type and permissions are normalised to 0755 or 0644; the source's own mode bits are not
    // carried over.
    archive_entry_set_filetype(entry.get(), info.isDir() ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), info.isDir() ? 0755 : 0644);
    archive_entry_set_size(entry.get(), info.isDir() ? 0 : info.size());
    archive_entry_set_mtime(entry.get(), info.lastModified().toSecsSinceEpoch(), 0);
    // The size set above goes into this header, ahead of the data. A libarchive warning counts as
    // failure too, as only ARCHIVE_OK passes.
    if (archive_write_header(out, entry.get()) != ARCHIVE_OK) {
        error = QString::fromUtf8(archive_error_string(out));
        return false;
    }
    if (info.isDir()) return true;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        error = info.filePath() + u": "_s + file.errorString();
        return false;
    }
    // Weights can be large, so content is streamed through one 1 MiB buffer: a 2.5 MiB file takes
    // two full reads and a half one.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = file.read(buffer.data(), buffer.size())) > 0;)
        if (archive_write_data(out, buffer.constData(), static_cast<size_t>(n)) != n) {
            error = QString::fromUtf8(archive_error_string(out));
            return false;
        }
    return true;
}

bool writeArchive(const QString& path, const QString& top, const std::vector<Member>& members,
                  QString& error) {
    // Every early return frees the writer through the deleter.
    std::unique_ptr<archive, ArchiveDeleter> out(archive_write_new());
    archive_write_set_format_pax_restricted(out.get());
    archive_write_add_filter_gzip(out.get());
    if (archive_write_open_filename(out.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        error = QString::fromUtf8(archive_error_string(out.get()));
        return false;
    }
    if (!writeEntry(out.get(), top, QFileInfo(u"."_s), error)) return false;
    for (const Member& m : members)
        if (!writeEntry(out.get(), top + u'/' + m.relative, m.info, error)) return false;
    // Closing writes out the end of the archive and the remaining compressed data, which can fail
    // on a full disk. The deleter ignores its result, so the close is done here, where it can be
    // reported.
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        error = QString::fromUtf8(archive_error_string(out.get()));
        return false;
    }
    return true;
}

// The tier's entry of the remote manifest; fields of an older entry that packing does not set
// (speed, accuracy) are kept.
bool recordInManifest(const PackRequest& request, const PackResult& packed, QString& error) {
    const QString path = request.outFolder + u"/manifest.json"_s;
    const auto read = JSONFileStore::read(path);
    // With no readable object to start from, a new manifest is begun; otherwise other tiers'
    // entries are carried over.
    json manifest =
        read.status == JSONFileStore::ReadStatus::ok && read.value.is_object() ? read.value : json::object();
    if (!manifest.contains("schema")) manifest["schema"] = 1;
    // On a mutable json, operator[] inserts null for an absent key, so this one test covers both a
    // missing value and one of the wrong type.
    if (!manifest["tiers"].is_object()) manifest["tiers"] = json::object();
    json& tier = manifest["tiers"][JsonFields::utf8(request.tier)];
    if (!tier.is_object()) tier = json::object();
    QString name = request.displayName;
    if (name.isEmpty()) name = request.tier.left(1).toUpper() + request.tier.mid(1);
    tier["version"] = JsonFields::utf8(request.version);
    // Relative to the output folder; must match the archive path built in packTier.
    tier["key"] = JsonFields::utf8(u"models/"_s + request.tier + u".tar.gz"_s);
    tier["bytes"] = packed.bytes;
    tier["sha256"] = JsonFields::utf8(packed.sha256);
    tier["unpackedBytes"] = packed.unpackedBytes;
    tier["displayName"] = JsonFields::utf8(name);
    // Without a new blurb the earlier one stays, whereas the display name is rewritten on each
    // run.
    if (request.blurb) tier["blurb"] = JsonFields::utf8(*request.blurb);
    // Chosen once and then kept: if "light" is packed into an empty folder it becomes the default,
    // and packing "flash" later does not change that.
    if (!manifest.contains("defaultTier"))
        manifest["defaultTier"] =
            manifest["tiers"].contains("flash") ? "flash" : JsonFields::utf8(request.tier);
    if (!JSONFileStore::writeAtomically(manifest, path)) {
        error = u"cannot write "_s + path;
        return false;
    }
    return true;
}

} // namespace

std::optional<PackResult> packTier(const PackRequest& request, QString& error) {
    // The tier becomes a file name, the archive's top folder and a manifest key, so it is checked
    // before any path is built from it.
    if (!TierManifest::isPlainIdentifier(request.tier)) {
        error = u"a tier is a plain name of lower-case letters, digits, '-' and '_': "_s + request.tier;
        return std::nullopt;
    }
    if (!QFileInfo(request.modelFolder).isDir()) {
        error = request.modelFolder + u" is not a folder"_s;
        return std::nullopt;
    }
    const auto members = collect(request.modelFolder);
    // Both files must lie directly in the model folder; "sub/config.json" does not count.
    const bool hasConfig = std::any_of(members.begin(), members.end(),
                                       [](const Member& m) { return m.relative == u"config.json"_s; });
    const bool hasWeights = std::any_of(members.begin(), members.end(), [](const Member& m) {
        return !m.relative.contains(u'/') && m.relative.endsWith(u".safetensors"_s);
    });
    if (!hasConfig || !hasWeights) {
        error = request.modelFolder + u" holds no config.json and *.safetensors weights"_s;
        return std::nullopt;
    }

    const QString archivePath = request.outFolder + u"/models/"_s + request.tier + u".tar.gz"_s;
    const QString partial = archivePath + u".partial"_s;
    QDir().mkpath(request.outFolder + u"/models"_s);
    if (!writeArchive(partial, request.tier, members, error)) {
        QFile::remove(partial);
        return std::nullopt;
    }
    // QFile::rename does not overwrite an existing file, so repacking a tier has to remove the old
    // archive first.
    QFile::remove(archivePath);
    if (!QFile::rename(partial, archivePath)) {
        error = u"cannot write "_s + archivePath;
        return std::nullopt;
    }

    PackResult result;
    result.archive = archivePath;
    result.bytes = QFileInfo(archivePath).size();
    // Sums file contents only, without tar headers or padding.
    for (const Member& m : members)
        if (!m.info.isDir()) result.unpackedBytes += m.info.size();
    // Hashes the compressed archive under its final name, the same file that `bytes` measures.
    const auto digest = Sha256::ofFile(archivePath, &error);
    if (!digest) return std::nullopt;
    result.sha256 = *digest;
    if (!recordInManifest(request, result, error)) return std::nullopt;
    return result;
}

} // namespace quorvel::backend
