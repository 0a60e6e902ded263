#include "quorvel/core/base/JSONFileStore.h"

#include "quorvel/core/base/AtomicFile.h"
#include "quorvel/core/base/JsonText.h"
#include "quorvel/core/base/ModelPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace quorvel::JSONFileStore {
namespace {

// No stored file nests anywhere near this deep. A hand-edited value nested deeper (the settings file
// keeps values it does not know) would overflow the stack of the recursive writer at the next save.
constexpr int maxDepth = 64;

bool writeBytes(const QByteArray& bytes, const QString& path) {
    ModelPaths::ensureDirectory(QFileInfo(path).absolutePath()); // an error shows up as a failed write
    return AtomicFile::write(path, bytes);
}

} // namespace

bool writeAtomically(const nlohmann::json& value, const QString& path) {
    const auto bytes = JsonText::write(value, JsonText::Layout::pretty);
    return bytes && writeBytes(*bytes, path);
}

ReadResult read(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {ReadStatus::damaged, {}};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return {ReadStatus::damaged, {}};
    if (bytes.isEmpty()) return {ReadStatus::empty, {}};
    bool tooDeep = false;
    const nlohmann::json::parser_callback_t depthCheck = [&tooDeep](int depth, nlohmann::json::parse_event_t,
                                                                    nlohmann::json&) {
        if (depth > maxDepth) tooDeep = true;
        return true;
    };
    auto value =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), depthCheck, false);
    if (value.is_discarded() || tooDeep) return {ReadStatus::damaged, {}};
    return {ReadStatus::ok, std::move(value)};
}

} // namespace quorvel::JSONFileStore

namespace quorvel {

StoreFile::StoreFile(QString path, Clock& clock) : path_(std::move(path)), clock_(clock) {}

bool StoreFile::save(const nlohmann::json& value) {
    const auto bytes = JsonText::write(value, JsonText::Layout::pretty);
    if (!bytes) return false;
    if (damaged_ && QFileInfo(path_).isFile()) {
        if (AtomicFile::moveAside(path_, clock_.now()).isEmpty()) return false; // keep it rather than lose it
    }
    damaged_ = false;
    ModelPaths::ensureDirectory(QFileInfo(path_).absolutePath());
    return AtomicFile::write(path_, *bytes);
}

void StoreFile::discardKeptAside() {
    const QFileInfo info(path_);
    QDir folder = info.absoluteDir();
    const auto names = folder.entryList({info.fileName() + u".corrupt-*"_s}, QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        folder.remove(name);
    AtomicFile::removeStaleTemporaries(path_);
    damaged_ = false; // the next save replaces the damaged file
}

void StoreFile::removeStaleTemporaries() {
    AtomicFile::removeStaleTemporaries(path_);
}

} // namespace quorvel
