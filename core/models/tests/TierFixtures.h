// Model folders for polish tiers and the tier archives `qv-backend pack` makes of them.
#pragma once

#include "CoreTestSupport.h"
#include "quorvel/core/models/RemoteManifest.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace quorvel::test {

// "config.json", random weights of `weightBytes` bytes and the two tokenizer files, the
// configuration naming the placeholder class the installer replaces.
inline void writeModelFolder(const QString& folder, qint64 weightBytes, quint32 seed = 1) {
    ASSERT_TRUE(QDir().mkpath(folder));
    QByteArray weights(weightBytes, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& c : weights)
        c = static_cast<char>(generator.generate());
    ASSERT_TRUE(writeAll(folder + QStringLiteral("/config.json"), R"({"model_type": "test"})"));
    ASSERT_TRUE(writeAll(folder + QStringLiteral("/model.safetensors"), weights));
    ASSERT_TRUE(writeAll(folder + QStringLiteral("/tokenizer.json"), R"({"model": {}})"));
    ASSERT_TRUE(writeAll(folder + QStringLiteral("/tokenizer_config.json"),
                         R"({"tokenizer_class": "TokenizersBackend", "model_max_length": 512})"));
}

// Packs the folder into `served` (models/<tier>.tar.gz and its manifest entry) and returns the entry.
inline RemoteTier packTier(const QString& modelFolder, const QString& tier, const QString& version,
                           const QString& served) {
    QProcess pack;
    pack.start(QStringLiteral(QV_BACKEND),
               {QStringLiteral("pack"), modelFolder, tier, version, QStringLiteral("--out"), served,
                QStringLiteral("--blurb"), QStringLiteral("Made for tests")});
    EXPECT_TRUE(pack.waitForFinished(60'000));
    EXPECT_EQ(pack.exitCode(), 0) << pack.readAllStandardError().toStdString();
    const auto manifest = RemoteManifest::fromJson(nlohmann::json::parse(
        readAll(served + QStringLiteral("/manifest.json")).toStdString(), nullptr, false));
    EXPECT_TRUE(manifest && manifest->tier(tier));
    return manifest && manifest->tier(tier) ? *manifest->tier(tier) : RemoteTier{};
}

} // namespace quorvel::test
