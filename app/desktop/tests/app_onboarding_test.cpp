// A new user's first start, as `make run` starts the application (scripts/run-app) with empty data and
// config folders, on a private X desktop with a tray host and a private sound server whose microphone
// hears espeak-ng: the first-start flow shows, and is walked through as a person would, finding each
// control by its name on the accessibility bus and clicking it with the pointer, and reading each step
// as a screen reader does: every button and card by its name, no icon by its internal name, no card's
// check box. The accessibility switch starts off (Qt is told to publish its tree all the same), so the
// permissions step waits for its "Turn on"; then the flow moves on by itself; the speech model downloads from
// the test's own server and is converted, both polish tiers download from qv-backend; the try-it take, held
// on the on-screen button while the speech plays, shows its words; the pill is kept; and once the flow is
// done, push-to-talk puts a take into an xterm.
//
// The program is the test build of the application (quorvel-tiny-speech): the same program, whose speech
// model is the speech runtime's tiny fixture (its sizes and sums) at the address the test gives. Its
// weights are random, so the words it hears are its own; the check is that what the flow and the xterm
// show is what the recogniser made.
#include "AccessibleTree.h"
#include "BackendServerProcess.h"
#include "CoreTestSupport.h"
#include "LmFixtures.h"
#include "PulseTestSession.h"
#include "RunningApp.h"
#include "WaitUntil.h"
#include "XSession.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/desktop/AppCategoryRules.h"
#include "quorvel/core/models/TierManifest.h"
#include "quorvel/core/stores/DictationRecord.h"

#include <QDBusInterface>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::AccessibleTree;

bool waitFor(const std::function<bool()>& done, int ms = 60000) {
    return test::waitUntil(done, ms);
}

using test::output;
using test::xdotool;

void keepScreen(const QString& name) {
    QDir().mkpath(QStringLiteral(QV_APP_SCREENSHOTS));
    QProcess::execute(
        u"import"_s, {u"-window"_s, u"root"_s, QStringLiteral(QV_APP_SCREENSHOTS) + u'/' + name + u".png"_s});
}

// Packs an LM fixture as a tier into `served` with qv-backend, as someone hosting the models would.
void packTier(const char* fixture, const QString& tier, const QString& served, const QString& work) {
    const QString folder = work + u'/' + tier;
    ASSERT_TRUE(test::copyLmFixture(fixture, folder));
    QProcess pack;
    pack.start(QStringLiteral(QV_BACKEND), {u"pack"_s, folder, tier, u"1"_s, u"--out"_s, served});
    ASSERT_TRUE(pack.waitForFinished(120000));
    ASSERT_EQ(pack.exitCode(), 0) << pack.readAllStandardError().toStdString();
}

TEST(AppOnboardingTest, AFirstStartWalksThroughOnboardingThenPushToTalkTypesIntoAnXterm) {
    test::XSession desktop;
    ASSERT_TRUE(desktop.start({u"--tray"_s}));
    test::PulseTestSession sound;
    ASSERT_TRUE(sound.ok());
    const QString data = ModelPaths::appSupport();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    ASSERT_TRUE(QDir(data).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) << "a fresh user";
    ASSERT_FALSE(QFile::exists(config + u"/quorvel/settings.json"_s));

    // The test's servers: the tiny speech model's two files, and both polish tiers packed by qv-backend.
    QTemporaryDir work;
    const QString speechFiles = work.filePath(u"speech"_s);
    ASSERT_TRUE(QDir().mkpath(speechFiles));
    for (const QString& name : {u"config.json"_s, u"model.safetensors"_s})
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(QV_ASR_TEST_DATA "/models/mixed/") + name, speechFiles + u'/' + name));
    const QString tiers = work.filePath(u"tiers"_s);
    packTier("qwen3-f32", u"light"_s, tiers, work.filePath(u"models"_s));
    packTier("qwen3-f32", u"flash"_s, tiers, work.filePath(u"models"_s));
    if (HasFatalFailure()) return;
    test::BackendServerProcess speechServer(speechFiles);
    test::BackendServerProcess backend(tiers);

    // Assistive technologies off, as on a desktop nobody switched them on: the permissions step asks.
    QDBusInterface a11y(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties"_s);
    ASSERT_TRUE(
        a11y.call(u"Set"_s, u"org.a11y.Status"_s, u"IsEnabled"_s, QVariant::fromValue(QDBusVariant(false)))
            .type() == QDBusMessage::ReplyMessage);
    QProcessEnvironment env;
    env.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s); // the tree is read all the same
    env.insert(u"QV_TEST_SPEECH_MODEL_URL"_s, speechServer.url().toString());
    env.insert(u"QUORVEL_BACKEND_URL"_s, backend.url().toString());
    test::RunningApp app(QStringLiteral(QV_TEST_APP), env);
    ASSERT_TRUE(app.logged("start-up: done")) << app.log().constData();
    ASSERT_TRUE(app.log().contains("onboarding shown")) << app.log().constData();
    EXPECT_FALSE(app.log().contains("pill shown")) << "the pill waits for the flow";

    AccessibleTree screen;
    ASSERT_TRUE(screen.isConnected());
    const QString program = u"quorvel"_s;
    const auto appears = [&](const QString& name, int ms = 60000, std::optional<quint32> role = {}) {
        std::optional<AccessibleTree::Node> node;
        waitFor([&] { return (node = screen.find(program, name, role)).has_value(); }, ms);
        return node;
    };
    // The step as a screen reader reads it: each of `named` is there, no decoration is read. A step's
    // objects reach the bus one by one after its heading, so each is waited for.
    const QStringList iconNames = {u"dictation"_s, u"keyboard"_s, u"replacements"_s, u"wave"_s};
    const auto readStep = [&](const QString& step, const QStringList& named) {
        for (const QString& name : named)
            EXPECT_TRUE(appears(name)) << step.toStdString() << ": " << name.toStdString();
        for (const AccessibleTree::Node& node : screen.nodesOf(program))
            EXPECT_FALSE(node.showing && iconNames.contains(node.name))
                << step.toStdString() << ": an icon read as \"" << node.name.toStdString() << "\"";
    };
    // A pick card is read by its name, with no nameless thing (its check box) inside it.
    const auto readCard = [&](const QString& card) {
        ASSERT_TRUE(appears(card)) << card.toStdString();
        for (const AccessibleTree::Node& child : screen.showingChildren(program, card))
            EXPECT_FALSE(child.name.isEmpty())
                << card.toStdString() << " holds a nameless object of role " << child.role;
    };
    const auto click = [&](const QString& name) {
        const auto button = appears(name, 60000, AccessibleTree::rolePushButton);
        if (!button) return false;
        const QPoint at = button->extents.center();
        xdotool({u"mousemove"_s, u"--sync"_s, QString::number(at.x()), QString::number(at.y())});
        return xdotool({u"click"_s, u"1"_s});
    };

    // Welcome.
    ASSERT_TRUE(appears(u"Welcome to Quorvel."_s)) << "the flow is on screen";
    readStep(u"welcome"_s, {u"Smart dictation that never leaves this computer."_s});
    keepScreen(u"app-onboarding-welcome"_s);
    ASSERT_TRUE(click(u"Get started"_s));
    // The microphone and the keys are there on this desktop; the accessibility switch is turned on
    // from the step, which then moves on by itself.
    ASSERT_TRUE(appears(u"Turn on"_s, 60000, AccessibleTree::rolePushButton)) << app.log().constData();
    readStep(u"permissions"_s, {u"Microphone"_s, u"Accessibility"_s, u"Input Monitoring"_s, u"On"_s});
    keepScreen(u"app-onboarding-permissions"_s);
    // The speech step moves on by itself once the model is in: its server holds the download until
    // the step has been read.
    speechServer.pause();
    ASSERT_TRUE(click(u"Turn on"_s));
    ASSERT_TRUE(appears(u"First, the ears."_s)) << app.log().constData();
    readStep(u"speech model"_s, {u"Parakeet v3"_s});
    speechServer.resume();
    // The speech model downloads from the test's server, is checked and converted.
    ASSERT_TRUE(appears(u"Pick your polish."_s, 120000)) << app.log().constData();
    readStep(u"polish models"_s, {u"Light"_s, u"Flash"_s});
    readCard(u"Light"_s);
    readCard(u"Flash"_s);
    EXPECT_TRUE(QFile::exists(data + u"/models/parakeet-tdt-0.6b-v3/speech-model.json"_s));
    EXPECT_FALSE(speechServer.takeRequests().filter(u"GET /model.safetensors"_s).isEmpty());
    ASSERT_TRUE(click(u"Download"_s));
    ASSERT_TRUE(appears(u"Say something."_s, 120000)) << app.log().constData();
    const auto manifest = TierManifest::load();
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->isDeployed(u"light"_s));
    EXPECT_TRUE(manifest->isDeployed(u"flash"_s));

    // The try-it take: held on the on-screen button while the speech plays.
    const auto hold = appears(u"Hold right ctrl to talk"_s, 60000, AccessibleTree::rolePushButton);
    ASSERT_TRUE(hold);
    readStep(u"try it"_s, {u"Try-it result"_s});
    const QPoint at = hold->extents.center();
    xdotool({u"mousemove"_s, u"--sync"_s, QString::number(at.x()), QString::number(at.y())});
    const auto recording = [&] {
        return sound.pactl({u"list"_s, u"source-outputs"_s})
            .contains(u"application.process.id = \"%1\""_s.arg(app.pid()));
    };
    ASSERT_TRUE(xdotool({u"mousedown"_s, u"1"_s}));
    ASSERT_TRUE(waitFor(recording)) << app.log().constData();
    ASSERT_EQ(QProcess::execute(QStringLiteral(QV_SOURCE_DIR "/scripts/testenv/pulse-session"),
                                {u"speak"_s, u"Um, we could go there on Thursday at three thirty."_s}),
              0);
    ASSERT_TRUE(xdotool({u"mouseup"_s, u"1"_s}));
    ASSERT_TRUE(app.logged("try-out: polished", 120000)) << app.log().constData();
    ASSERT_TRUE(waitFor([&] { return !recording(); }, 10000)) << "the microphone goes off with the release";
    // What the card shows is what the take made: its length is in the log, its words on screen.
    QString shown;
    ASSERT_TRUE(waitFor(
        [&] {
            const QStringList parts = screen.childNames(program, u"Try-it result"_s);
            shown = parts.isEmpty() ? QString() : parts.first();
            return !shown.isEmpty() && shown != u"Listening…"_s && shown != u"Transcribing…"_s;
        },
        20000))
        << app.log().constData();
    EXPECT_TRUE(app.log().contains(
        QByteArray("try-out: polished, " + QByteArray::number(shown.size()) + " characters")))
        << "shown: \"" << shown.toStdString() << "\"\n"
        << app.log().constData();
    keepScreen(u"app-onboarding-try-it"_s);
    ASSERT_TRUE(click(u"Continue"_s));
    ASSERT_TRUE(appears(u"The pill."_s));
    readStep(u"pill choice"_s,
             {u"Show pill"_s, u"Hidden"_s, u"You can change this anytime from the tray icon."_s});
    readCard(u"Show pill"_s);
    readCard(u"Hidden"_s);
    ASSERT_TRUE(click(u"Continue"_s)); // "Show pill", as it starts
    ASSERT_TRUE(appears(u"That’s it."_s));
    readStep(u"done"_s, {u"Start using Quorvel"_s});
    keepScreen(u"app-onboarding-done"_s);
    ASSERT_TRUE(click(u"Start using Quorvel"_s));

    // Finished: recorded, the main window forward, the hotkeys live.
    ASSERT_TRUE(waitFor([&] {
        const auto settings = nlohmann::json::parse(
            test::readAll(config + u"/quorvel/settings.json"_s).toStdString(), nullptr, false);
        return settings.is_object() && settings.value("completedOnboarding", false);
    }));
    ASSERT_TRUE(waitFor([&] {
        return !output(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^quorvel$"_s})
                    .isEmpty();
    }));
    const auto settings =
        nlohmann::json::parse(test::readAll(config + u"/quorvel/settings.json"_s).toStdString());
    EXPECT_EQ(settings.value("qv.pillVisible", false), true);
    EXPECT_EQ(settings.value("qv.activeTierID", std::string()), "flash");
    EXPECT_EQ(settings.value("qv.polishEnabled", false), true);

    QTemporaryDir dir;
    const QString typed = dir.filePath(u"typed.txt"_s);
    QProcess xterm;
    ASSERT_TRUE(test::startNotes(xterm, typed));
    ASSERT_TRUE(
        test::speakTake(sound, app, u"Please send the quarterly report to the whole team by Friday."_s))
        << app.log().constData();
    ASSERT_TRUE(app.logged("pipeline: done", 120000)) << app.log().constData();
    ASSERT_TRUE(waitFor(
        [&] {
            const QString activity =
                QString::fromUtf8(test::readAll(data + u"/recordings/activity.jsonl"_s)).trimmed();
            const auto record =
                DictationRecord::fromJson(nlohmann::json::parse(activity.toStdString(), nullptr, false));
            return record && !record->polished.isEmpty() &&
                   QString::fromUtf8(test::readAll(typed)) == record->polished;
        },
        10000))
        << "xterm got \"" << test::readAll(typed).constData() << "\"\n"
        << test::readAll(data + u"/recordings/activity.jsonl"_s).constData();
    keepScreen(u"app-onboarding-after"_s);
}

} // namespace
} // namespace quorvel
