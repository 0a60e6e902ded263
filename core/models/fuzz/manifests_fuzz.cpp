// libFuzzer target: the two tier manifests, the installed one ("models/llm/manifest.json", which a hand
// edit or a damaged disk may change) and the one the backend answers "v1/manifest" with.
//
// Input layout: byte 0 even: the rest is the installed manifest, and an install of "flash" is recorded
// in it; odd: the rest is the backend's answer.
// What must hold, beside no crash or hang: an installed manifest that does not load is kept aside byte
// for byte when the install is recorded; one that loads keeps every other tier as it was; a listed tier's
// folder is always one plain name inside models/llm; each tier of the backend's answer has a plain
// identifier (it becomes a folder name), a download limit and a size caption; nothing is written outside
// the scratch folder.
#include "CoreFuzzSupport.h"
#include "quorvel/core/base/ByteCountText.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/models/BackendClient.h"
#include "quorvel/core/models/LLMInstaller.h"
#include "quorvel/core/models/RemoteManifest.h"
#include "quorvel/core/models/TierManifest.h"

#include <QDir>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

using namespace quorvel;
using namespace Qt::StringLiterals;

namespace {

QStringList keptAside(const QString& path) {
    const QFileInfo info(path);
    return info.absoluteDir().entryList({info.fileName() + u".corrupt-*"_s}, QDir::Files | QDir::Hidden);
}

void installed(const QByteArray& content) {
    const QString llm = ModelPaths::llm();
    const QString path = TierManifest::path();
    fuzz::writeFile(path, content);
    const auto loaded = TierManifest::load();
    if (loaded) {
        const QString root = QDir(llm).canonicalPath();
        for (const auto& [id, tier] : loaded->tiers) {
            const auto folder = loaded->directory(id);
            if (!folder) continue;
            QV_FUZZ_CHECK(TierManifest::isPlainIdentifier(id), id.toStdString());
            const QFileInfo info(*folder);
            QV_FUZZ_CHECK(QDir(info.absolutePath()).canonicalPath() == root &&
                              info.fileName() == tier.folder && tier.folder != u".."_s &&
                              tier.folder != u"."_s,
                          folder->toStdString());
            loaded->isDeployed(id);
        }
    }

    const bool recorded = TierManifest::upsert(u"flash"_s, u"Flash"_s, u"2.0"_s, u"Fast"_s);
    QV_FUZZ_CHECK(recorded, "the install was not recorded");
    const QStringList kept = keptAside(path);
    const auto now = TierManifest::load();
    QV_FUZZ_CHECK(now && now->tiers.contains(u"flash"_s), "the recorded install does not read back");
    QV_FUZZ_CHECK(now->tiers.at(u"flash"_s).version == u"2.0"_s, "the recorded version");
    if (loaded) {
        QV_FUZZ_CHECK(kept.isEmpty(), "a manifest that loaded was kept aside");
        QV_FUZZ_CHECK(now->schema == loaded->schema, "the schema changed");
        for (const auto& [id, tier] : loaded->tiers)
            if (id != u"flash"_s)
                QV_FUZZ_CHECK(now->tiers.contains(id) && now->tiers.at(id) == tier, id.toStdString());
        QV_FUZZ_CHECK(now->tiers.size() ==
                          loaded->tiers.size() + (loaded->tiers.contains(u"flash"_s) ? 0 : 1),
                      "a tier came or went");
    } else if (!content.isEmpty()) {
        QV_FUZZ_CHECK(kept.size() == 1, "a manifest that did not load was written over");
        QV_FUZZ_CHECK(fuzz::readFile(QFileInfo(path).absolutePath() + u'/' + kept.front()) == content,
                      "the copy kept aside is not the file as it was");
    }
}

void remote(const QByteArray& content) {
    const auto value =
        nlohmann::json::parse(content.constData(), content.constData() + content.size(), nullptr, false);
    const auto manifest = RemoteManifest::fromJson(value);
    if (!manifest) return;
    for (const auto& [id, tier] : manifest->tiers) {
        QV_FUZZ_CHECK(TierManifest::isPlainIdentifier(id), id.toStdString());
        QV_FUZZ_CHECK(manifest->tier(id) == &tier, id.toStdString());
        const auto limits = LLMInstaller::limitsFor(tier.unpackedBytes);
        QV_FUZZ_CHECK(limits.maxBytes > 0 && limits.maxEntries > 0, id.toStdString());
        QV_FUZZ_CHECK(!ByteCountText::format(tier.bytes).isEmpty(), id.toStdString());
        const QUrl url = BackendClient::modelRequest(id).url();
        QV_FUZZ_CHECK(url.path().endsWith(u"/v1/model/"_s + id), url.toString().toStdString());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const fuzz::FuzzHome home;
    home.reset();
    const QByteArray content(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] % 2 == 0)
        installed(content);
    else
        remote(content);
    home.check();
    return 0;
}
