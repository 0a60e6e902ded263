// A fixture for the panes of the polish tiers: the real tier download manager and update controller
// (its package-manager updater, a manual clock for the daily check), no backend unless the test serves
// one with `qv-backend serve`, an empty models folder and an action table that counts calls.
#pragma once

#include "PaneTestSupport.h"
#include "TierFixtures.h"
#include "TrailingControl.h"
#include "WaitUntil.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/models/UpdateController.h"
#include "quorvel/panes/PaneServices.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {

class TierPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(ModelPaths::appSupport() + u"/models"_s).removeRecursively());
        // Made after the clean-up: its own clean-up of leftovers runs on its installer's thread.
        downloads = std::make_unique<LLMDownloadManager>();
        // Nothing answers there: a test asks only what it serves itself.
        qputenv("QUORVEL_BACKEND_URL", "http://127.0.0.1:9/");
        log.install(*rig.state);
    }
    void TearDown() override { qunsetenv("QUORVEL_BACKEND_URL"); }

    QString served() const { return dir.path() + u"/served"_s; }
    // Packs a small random model as `tier` of that version into served().
    RemoteTier offer(const QString& tier, const QString& version, quint32 seed) {
        const QString model = dir.path() + u"/model-"_s + tier + u'-' + version;
        writeModelFolder(model, 200'000, seed);
        return packTier(model, tier, version, served());
    }
    // Lists `tier` as installed at that version, with a model folder of its own.
    static void install(const QString& tier, const QString& version) {
        writeModelFolder(ModelPaths::llm() + u'/' + tier, 1000);
        ASSERT_TRUE(TierManifest::upsert(tier, tier, version, std::nullopt));
    }
    // The services of a pane opened now: the update controller starts with it, as at the pane's first
    // appearance after start.
    PaneServices services(ParakeetTranscriber* speech = nullptr,
                          ModelDownloadManager* speechDownload = nullptr) {
        updates =
            std::make_unique<UpdateController>(UpdateControllerEnvironment{nullptr, &clock, downloads.get()});
        return PaneServices{.state = *rig.state,
                            .updates = updates.get(),
                            .tierDownloads = downloads.get(),
                            .speechModel = speech,
                            .speechDownload = speechDownload};
    }

    StateRig rig;
    ActionLog log;
    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<LLMDownloadManager> downloads;
    std::unique_ptr<UpdateController> updates;
    std::unique_ptr<PaneStage> page; // last: the pane goes before what it uses
};

} // namespace quorvel::test
