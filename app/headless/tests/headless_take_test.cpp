// One take end to end through qv-dictate, on real parts only: a private X desktop with a helper window
// that has the focus, the push-to-talk key pressed and released through XTest, espeak-ng speech played
// into a private sound server's virtual microphone, the speech runtime on a tiny model, polish through
// the language-model runtime on a tiny model, the paste into the helper window, and the history and
// archive files. Tiny random models do not transcribe real words; what is checked is the road: every
// stage in order, the text in the window equal to what polish made of the recogniser's transcript, and
// the files as the stores write them. Then the developer hook, over the desktop's session bus.
#include "CoreTestSupport.h"
#include "LmFixtures.h"
#include "WaitUntil.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/base/UserCharacters.h"
#include "quorvel/core/desktop/AppCategoryRules.h"
#include "quorvel/core/models/TierManifest.h"
#include "quorvel/core/stores/DictationRecord.h"
#include "quorvel/core/stores/RecordingStore.h"
#include "support/TestField.h"
#include "support/XKeyDriver.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::readAll;
using quorvel::test::TestField;
using quorvel::test::waitUntil;
using quorvel::test::writeAll;

namespace {

// qv-dictate as a child process; its standard output read line by line while the event loop turns.
class Dictate {
public:
    Dictate() {
        process_.setProgram(QStringLiteral(QV_DICTATE));
        process_.setArguments({u"--speech-model"_s, QStringLiteral(QV_ASR_TEST_DATA "/models/mixed")});
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start();
    }
    ~Dictate() {
        process_.kill();
        process_.waitForFinished();
    }

    // Waits for a line that starts with `prefix` and returns it (empty after the deadline).
    QString waitFor(const QString& prefix, int deadlineMs = 60'000) {
        QString found;
        waitUntil(
            [&] {
                read();
                for (const QString& line : lines_)
                    if (line.startsWith(prefix)) found = line;
                return !found.isEmpty() || process_.state() == QProcess::NotRunning;
            },
            deadlineMs);
        return found;
    }
    QStringList lines() {
        read();
        return lines_;
    }
    qint64 processId() const { return process_.processId(); }
    QString log() {
        log_ += QString::fromUtf8(process_.readAllStandardError());
        return log_;
    }
    int quit() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        return process_.waitForFinished(30'000) ? process_.exitCode() : -1;
    }

private:
    void read() {
        while (process_.canReadLine())
            lines_ << QString::fromUtf8(process_.readLine()).trimmed();
    }
    QProcess process_;
    QStringList lines_;
    QString log_;
};

QString dataFolder() {
    return ModelPaths::appSupport();
}

std::vector<QString> activityLines() {
    std::vector<QString> lines;
    for (const QString& line : QString::fromUtf8(readAll(dataFolder() + u"/recordings/activity.jsonl"_s))
                                   .split(u'\n', Qt::SkipEmptyParts))
        lines.push_back(line);
    return lines;
}

std::optional<nlohmann::json> jsonFile(const QString& path) {
    auto value = nlohmann::json::parse(readAll(path).toStdString(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

int run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30'000) ? process.exitCode()
                                                                                      : -1;
}

TEST(HeadlessTakeTest, OneTakeFromTheKeyToTheWindowTheHistoryAndTheArchive) {
    // Settings: the defaults (polish on, paste, recordings kept), with the developer hook switched on.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    ASSERT_TRUE(QDir().mkpath(config + u"/quorvel"_s));
    ASSERT_TRUE(writeAll(config + u"/quorvel/settings.json"_s, R"({"qv.debugInject": true})"));
    // The polish tier "flash": the runtime's tiny Qwen3-shaped model.
    const QString tierFolder = ModelPaths::llm() + u"/flash"_s;
    ASSERT_TRUE(quorvel::test::copyLmFixture("qwen3-f32", tierFolder));
    ASSERT_TRUE(TierManifest::upsert(u"flash"_s, u"Flash"_s, u"1"_s, std::nullopt));

    TestField field({u"--title"_s, u"Notes"_s});
    ASSERT_TRUE(field.isReady());
    Dictate dictate;
    ASSERT_EQ(dictate.waitFor(u"ready"_s), u"ready active"_s) << dictate.log().toStdString();

    // While it runs (with the hook on the session bus), neither a second qv-dictate nor the application
    // starts: both would react to the same key and write the same stores. Each says who runs.
    for (const QString& program : {QStringLiteral(QV_DICTATE), QStringLiteral(QV_APP)}) {
        QProcess second;
        second.setProcessChannelMode(QProcess::SeparateChannels);
        second.start(program, {});
        ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30'000));
        EXPECT_EQ(second.exitCode(), 1) << program.toStdString();
        const QString said = QString::fromUtf8(second.readAllStandardError());
        EXPECT_TRUE(said.contains(u"qv-dictate is already running (process %1)"_s.arg(dictate.processId())))
            << said.toStdString();
    }

    quorvel::test::XKeyDriver keys;
    ASSERT_TRUE(keys.isOpen());
    keys.press(XK_Control_R);
    const QString started = dictate.waitFor(u"take "_s);
    ASSERT_TRUE(started.endsWith(u" started"_s)) << started.toStdString();
    const QString take = started.section(u' ', 1, 1);
    ASSERT_EQ(run(QStringLiteral(QV_SOURCE_DIR "/scripts/testenv/pulse-session"),
                  {u"speak"_s, u"Please send the quarterly report to the whole team by Friday."_s}),
              0);
    keys.release(XK_Control_R);

    const QString end = dictate.waitFor(u"take "_s + take + u" done"_s, 120'000);
    ASSERT_FALSE(end.isEmpty()) << dictate.lines().join(u'\n').toStdString() << '\n'
                                << dictate.log().toStdString();
    // The polish model was loaded while the user spoke: no cold load after the key came up.
    EXPECT_EQ(dictate.lines().filter(u"take "_s + take + u' ').mid(1),
              (QStringList{u"take "_s + take + u" transcribing"_s, u"take "_s + take + u" polishing"_s,
                           u"take "_s + take + u" done"_s}));

    // The archive: one activity line, the WAV and its metadata, all of the same take.
    std::vector<QString> activity;
    ASSERT_TRUE(waitUntil([&] { return (activity = activityLines()).size() == 1; }));
    const auto record =
        DictationRecord::fromJson(nlohmann::json::parse(activity[0].toStdString(), nullptr, false));
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->raw.isEmpty());
    EXPECT_GT(record->transcribeMs, 0.0);
    EXPECT_EQ(record->appName, u"qv_test_field"_s);
    EXPECT_EQ(record->windowTitle, u"Notes"_s);
    EXPECT_EQ(record->mode, u"other"_s);
    EXPECT_EQ(record->style, u"formal"_s);
    EXPECT_EQ(record->cleanup, u"light"_s);
    EXPECT_TRUE(record->polishEnabled);
    EXPECT_EQ(record->tier, u"flash"_s);
    EXPECT_TRUE(record->modelRan);
    EXPECT_EQ(record->polishPath, u"modelRan"_s);
    EXPECT_FALSE(record->loadWasCold);
    EXPECT_EQ(record->detectedLanguage, u"en"_s);
    // Speech of about three seconds, between the key going down and coming up.
    EXPECT_GT(record->durationSec, 2.0);
    EXPECT_LT(record->durationSec, 30.0);

    // What polish made of the transcript is what arrived in the window and in the history.
    const QString polished = quorvel::test::polishedBy(tierFolder, record->raw, TextCategory::other,
                                                       TextStyle::formal, CleanupLevel::light);
    EXPECT_EQ(record->polished, polished.isEmpty() ? record->raw : polished);
    EXPECT_EQ(field.waitForText(record->polished), record->polished);

    ASSERT_TRUE(record->wavFile);
    const QString stamp = QFileInfo(*record->wavFile).completeBaseName();
    // The record keeps whole seconds; the file's stamp has the milliseconds too.
    EXPECT_TRUE(stamp.startsWith(RecordingStore::stamp(record->timestamp).chopped(3))) << stamp.toStdString();
    const QByteArray wav = readAll(dataFolder() + u"/recordings/"_s + *record->wavFile);
    ASSERT_GE(wav.size(), 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 22), 1);     // mono
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 16000); // 16 kHz
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 34), 16);    // 16-bit
    EXPECT_EQ(wav.size() - 44, qRound(record->durationSec * 16000) * 2);
    const auto meta = jsonFile(dataFolder() + u"/recordings/meta/"_s + stamp + u".json"_s);
    ASSERT_TRUE(meta);
    EXPECT_EQ(DictationRecord::fromJson(*meta), record);
    EXPECT_TRUE(readAll(dataFolder() + u"/recordings/meta/"_s + stamp + u".json"_s).contains("\n  \""))
        << "pretty-printed";

    // The history, saved 0.4 s after the take, and the keystrokes counter, at once.
    std::optional<nlohmann::json> sessions;
    ASSERT_TRUE(waitUntil(
        [&] { return (sessions = jsonFile(dataFolder() + u"/history/sessions.json"_s)).has_value(); }));
    ASSERT_TRUE(sessions->is_array());
    ASSERT_EQ(sessions->size(), 1u);
    const nlohmann::json& entry = (*sessions)[0];
    EXPECT_EQ(QString::fromStdString(entry.at("polished").get<std::string>()), record->polished);
    EXPECT_EQ(QString::fromStdString(entry.at("raw").get<std::string>()), record->raw);
    EXPECT_DOUBLE_EQ(entry.at("durationSec").get<double>(), record->durationSec);
    EXPECT_FALSE(entry.at("isRawBorn").get<bool>());
    const auto keystrokes = jsonFile(dataFolder() + u"/history/keystrokes.json"_s);
    ASSERT_TRUE(keystrokes);
    EXPECT_EQ(keystrokes->value("keystrokesSaved", -1), UserCharacters::count(record->polished));

    // The developer hook: polished and archived, nothing inserted, nothing of it in the log.
    ASSERT_EQ(run(u"dbus-send"_s, {u"--session"_s, u"--print-reply"_s, u"--dest=app.quorvel.Quorvel.debug"_s,
                                   u"/app/quorvel/Quorvel"_s, u"app.quorvel.Quorvel.debug.inject"_s,
                                   u"string:hello from the hook"_s}),
              0);
    ASSERT_TRUE(waitUntil([&] { return (activity = activityLines()).size() == 2; }));
    const auto injected =
        DictationRecord::fromJson(nlohmann::json::parse(activity[1].toStdString(), nullptr, false));
    ASSERT_TRUE(injected);
    EXPECT_EQ(injected->appBundleID, u"debug.inject"_s);
    EXPECT_TRUE(injected->injected);
    EXPECT_EQ(injected->raw, u"hello from the hook"_s);
    EXPECT_FALSE(injected->wavFile);
    EXPECT_EQ(field.text(), record->polished);
    EXPECT_EQ(QDir(dataFolder() + u"/recordings/audio"_s).entryList(QDir::Files).size(), 1);

    EXPECT_EQ(dictate.quit(), 0);
    const QString log = dictate.log();
    EXPECT_TRUE(
        log.contains(u"pipeline: polish begin tier=flash cat=other style=formal cleanup=light lang=en"_s))
        << log.toStdString();
    EXPECT_TRUE(log.contains(u"debug-inject: polish end path=modelRan"_s)) << log.toStdString();
    EXPECT_FALSE(log.contains(u"hello from the hook"_s));
    if (record->raw.size() >= 8) {
        EXPECT_FALSE(log.contains(record->raw)) << "the transcript in the log";
    }
}

} // namespace
