// The polish half of the road against a real server: a tier is offered, downloaded (resumed after a
// dropped connection), verified, unpacked, recorded, and then polishes a transcript through the
// language-model runtime.
#include "BackendServerProcess.h"
#include "CoreTestSupport.h"
#include "LmFixtures.h"
#include "ManualClock.h"
#include "TierFixtures.h"
#include "WaitUntil.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/models/LLMDownloadManager.h"
#include "quorvel/core/models/UpdateController.h"
#include "quorvel/core/polish/PolishService.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::BackendServerProcess;
using quorvel::test::readAll;
using quorvel::test::waitUntil;

namespace {

TEST(PolishDownloadRoadTest, ATierDownloadsResumesInstallsAndPolishes) {
    // Starts with no tier installed, so the manifest read later describes only what this test
    // downloads.
    ASSERT_TRUE(QDir(ModelPaths::appSupport() + u"/models"_s).removeRecursively());
    QTemporaryDir dir;
    const QString model = dir.path() + u"/qwen3-tiny"_s;
    ASSERT_TRUE(quorvel::test::copyLmFixture("qwen3-f32", model));
    // Gives the packed model a tokenizer class that the installed copy must no longer have, as
    // checked further down.
    ASSERT_TRUE(
        quorvel::test::writeAll(model + u"/tokenizer_config.json"_s,
                                R"({"tokenizer_class": "TokenizersBackend", "eos_token": "<|im_end|>"})"));
    const QString served = dir.path() + u"/served"_s;
    const RemoteTier offered = quorvel::test::packTier(model, u"flash"_s, u"2025.1"_s, served);

    // The server cuts the transfer at half the archive: for 1001 bytes it stops after 500, and the
    // resumed request must then ask for "bytes=500-".
    BackendServerProcess server(served, {u"--drop"_s, u"v1/model/flash:%1"_s.arg(offered.bytes / 2)});
    qputenv("QUORVEL_BACKEND_URL", server.url().toString().toUtf8());
    LLMDownloadManager downloads;
    test::ManualClock clock;
    UpdateController updates(UpdateControllerEnvironment{nullptr, &clock, &downloads});
    const auto startDownload = [&] {
        // The outer optional tells whether the callback has run, the inner one carries its
        // message. An inner nullopt means the download was accepted.
        std::optional<std::optional<QString>> answer;
        updates.startTierDownload(u"flash"_s, [&](std::optional<QString> message) { answer = message; });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        ASSERT_EQ(*answer, std::nullopt);
    };
    const auto phase = [&] {
        // A tier without a state yet reads as a default-constructed one, so polling can begin
        // before the entry exists.
        return downloads.state(u"flash"_s).value_or(LLMDownloadManager::TierDownloadState{}).phase;
    };

    startDownload();
    ASSERT_TRUE(waitUntil([&] { return phase() == LLMDownloadManager::Phase::failed; }));
    // The half that arrived must be kept after the failure, since the second start continues from
    // this count.
    EXPECT_EQ(downloads.state(u"flash"_s)->bytesDownloaded, offered.bytes / 2);
    startDownload();
    ASSERT_TRUE(waitUntil([&] { return phase() == LLMDownloadManager::Phase::ready; }));
    const QStringList requests = server.takeRequests().filter(u"/v1/model/flash"_s);
    // One request for the dropped transfer and one for the resumed one; a third would mean a retry
    // nobody asked for.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[1].contains(u"range=bytes=%1-"_s.arg(offered.bytes / 2)))
        << requests[1].toStdString();
    // 206 is HTTP's partial content; a 200 would mean that the whole file was sent again.
    EXPECT_TRUE(requests[1].endsWith(u"-> 206"_s));

    const auto manifest = TierManifest::load();
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->isDeployed(u"flash"_s));
    EXPECT_EQ(manifest->tiers.at(u"flash"_s).version, u"2025.1"_s);
    EXPECT_EQ(manifest->defaultTier, u"flash"_s);
    const QString installed = *manifest->directory(u"flash"_s);
    const auto config = nlohmann::json::parse(readAll(installed + u"/tokenizer_config.json"_s).toStdString());
    EXPECT_EQ(config["tokenizer_class"], "PreTrainedTokenizer");
    // The weights must come through packing, the resumed download and unpacking byte for byte.
    EXPECT_EQ(readAll(installed + u"/model.safetensors"_s), readAll(model + u"/model.safetensors"_s));

    // The installed version is now the offered one, so the comparison must find nothing to update.
    updates.refreshModelDiff();
    EXPECT_TRUE(updates.modelUpdatesAvailable().empty());

    PolishService polish(QuorvelPipeline(), u"light"_s); // "light" is not installed: the default stands in
    EXPECT_EQ(polish.activeTier(), u"flash"_s);
    const QString raw = u"um so the the meeting is moved to thursday i think"_s;
    std::optional<PolishResult> result;
    // The pipeline has no vocabulary, so the transcript reaches the model as spoken. The empty
    // stage callback is allowed.
    polish.process(raw, TextCategory::email, TextStyle::formal, CleanupLevel::medium, true, u"en"_s, {},
                   [&](PolishResult r) { result = std::move(r); });
    // The wait has to keep the main event loop turning, because the engine's answer and the result
    // are both queued to this thread.
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->path, u"modelRan"_s);
    EXPECT_TRUE(result->modelRan);
    EXPECT_EQ(result->tier, u"flash"_s);
    // The expected text comes from the source folder, not the installed one, so equality also
    // shows that the installed model answers like the one that was packed.
    EXPECT_EQ(result->text, quorvel::test::polishedBy(model, raw, TextCategory::email, TextStyle::formal,
                                                      CleanupLevel::medium));
    qunsetenv("QUORVEL_BACKEND_URL");
}

} // namespace
