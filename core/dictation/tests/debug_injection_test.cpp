// The developer hook as the coordinator runs it: switched on only by the setting, installed once, a
// text polished with the current settings and archived, never inserted, and never written to the log.
#include "DictationRig.h"
#include "LogCapture.h"

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::DictationRig;
using quorvel::test::LogCapture;

namespace {

// Stores the JSON value as given, so a test can also write something other than a boolean. The
// tests call it before installDebugInjectionIfEnabled(), the call in which the setting has to take
// effect.
void enableHook(DictationRig& rig, nlohmann::json value) {
    rig.state->settingsFile().set("qv.debugInject", std::move(value));
}

TEST(DebugInjectionTest, TheHookListensOnlyWhenTheSettingIsSetAndOnlyOnce) {
    // nullopt leaves the key out of the settings altogether, while false, 0 and the string "no"
    // are really stored. All four have to leave the hook off.
    const std::optional<nlohmann::json> values[] = {std::nullopt, false, 0, "no"};
    for (const auto& value : values) {
        SCOPED_TRACE(value ? value->dump() : "absent");
        LogCapture log;
        DictationRig rig;
        if (value) enableHook(rig, *value);
        rig.coordinator.installDebugInjectionIfEnabled();
        EXPECT_FALSE(rig.coordinator.debugInjectInstalled());
        EXPECT_EQ(rig.injected.listens, 0);
        // Staying off is silent. The line about the hook appears in the switched-on case below.
        EXPECT_TRUE(log.take().isEmpty());
    }

    LogCapture log;
    DictationRig rig;
    enableHook(rig, true);
    rig.coordinator.installDebugInjectionIfEnabled();
    // The second call has to change nothing: listens stays at 1, and the exact list below leaves
    // no room for a second ENABLED line.
    rig.coordinator.installDebugInjectionIfEnabled();
    EXPECT_TRUE(rig.coordinator.debugInjectInstalled());
    EXPECT_EQ(rig.injected.listens, 1);
    EXPECT_EQ(log.take(), QStringList{u"I debug-inject: ENABLED (qv.debugInject is set)"_s});
}

TEST(DebugInjectionTest, AnInjectedTextIsPolishedAndArchivedButNeverInsertedNorLogged) {
    LogCapture log;
    DictationRig rig;
    enableHook(rig, true);
    rig.coordinator.installDebugInjectionIfEnabled();
    // Empties the log of the ENABLED line. It has the same "debug-inject:" prefix and would
    // otherwise make three of the two lines counted at the end.
    log.take();
    // 605 characters, 101 words.
    QString text;
    for (int i = 0; i < 100; ++i)
        text += u"lorem "_s;
    // The loop leaves 600 characters ending in a space. Trimmed to 599, plus the 6 of " ipsum",
    // that makes 605, with a single space between the last two words.
    text = text.trimmed() + u" ipsum"_s;
    rig.injected.deliver(text);
    rig.injected.deliver(QString()); // dropped
    // The archive line is the sign that the job has run to its end. The single polisher call
    // checked next also shows that the empty text was not polished.
    ASSERT_TRUE(rig.runUntil([&] { return rig.activityLines().size() == 1; }));

    ASSERT_EQ(rig.polisher.calls.size(), 1u);
    const auto& call = rig.polisher.calls[0];
    EXPECT_EQ(call.raw, text);
    EXPECT_EQ(call.category, TextCategory::other);
    EXPECT_EQ(call.style, TextStyle::formal);
    EXPECT_EQ(call.cleanup, CleanupLevel::light);
    EXPECT_FALSE(call.onStage) << "no stage reaches the pill";
    EXPECT_TRUE(rig.stages.empty());
    EXPECT_TRUE(rig.desktop.field->value.isEmpty());
    EXPECT_TRUE(rig.desktop.log.empty()) << "nothing typed, pasted or put on the clipboard";
    EXPECT_TRUE(rig.state->sessions().entries().empty());
    EXPECT_EQ(rig.state->sessions().keystrokesSaved(), 0);
    EXPECT_TRUE(rig.toasts.empty());

    // With the last argument false, a malformed line gives a discarded value instead of an
    // exception, so the parse itself does not throw out of the test.
    const auto record = DictationRecord::fromJson(
        nlohmann::json::parse(rig.activityLines()[0].toStdString(), nullptr, false));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->appBundleID, u"debug.inject"_s);
    EXPECT_EQ(record->appName, u"debug-inject"_s);
    EXPECT_EQ(record->windowTitle, QString());
    EXPECT_FALSE(record->wavFile);
    // There was no recording and no recogniser behind this text, so both times are zero and no
    // audio file is named.
    EXPECT_EQ(record->durationSec, 0);
    EXPECT_EQ(record->transcribeMs, 0);
    EXPECT_EQ(record->mode, u"other"_s);
    EXPECT_EQ(record->polishPath, u"modelRan"_s);
    EXPECT_EQ(record->raw, text);
    // The scripted polish raises the first letter and adds a full stop: 605 + 1 = 606 characters,
    // the outChars in the log line below.
    EXPECT_EQ(record->polished, text.left(1).toUpper() + text.mid(1) + u'.');
    // Holds when the audio directory is missing and also when it is there but empty.
    EXPECT_FALSE(QDir(rig.dir.path() + u"/data/recordings/audio"_s).exists() &&
                 !QDir(rig.dir.path() + u"/data/recordings/audio"_s).isEmpty());

    const QStringList lines = log.take().filter(u"debug-inject:"_s);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_EQ(
        lines[0],
        u"I debug-inject: polish begin tier=flash cat=other style=formal cleanup=light lang=en words=101"_s);
    // The time taken differs from run to run, so the line is checked by its start and its end.
    EXPECT_TRUE(lines[1].startsWith(u"I debug-inject: polish end path=modelRan modelRan=true totalMs="_s));
    EXPECT_TRUE(lines[1].endsWith(u" outChars=606"_s)) << lines[1].toStdString();
    for (const QString& line : log.take() + lines)
        EXPECT_FALSE(line.contains(u"lorem"_s)) << line.toStdString();
}

// Whatever a program of the user sends is kept apart from what the user dictated: its records say so.
TEST(DebugInjectionTest, TheArchivedRecordIsMarkedAsInjected) {
    DictationRig rig;
    enableHook(rig, true);
    rig.coordinator.installDebugInjectionIfEnabled();
    // An empty answer means the text was accepted; a refusal returns its reason as text.
    EXPECT_EQ(rig.injected.deliver(u"hello there"_s), QString());
    ASSERT_TRUE(rig.runUntil([&] { return rig.activityLines().size() == 1; }));
    const auto json = nlohmann::json::parse(rig.activityLines()[0].toStdString(), nullptr, false);
    // The default is false, so a record without the key fails here just like one that says false.
    EXPECT_EQ(json.value("injected", false), true) << json.dump();
    const auto record = DictationRecord::fromJson(json);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->injected);
}

// A program that sends faster than polish runs: at most four texts are polished at a time; the next
// is turned away with the reason, and taken again once one is done.
TEST(DebugInjectionTest, TextsBeyondTheJobsInFlightAreRefused) {
    DictationRig rig;
    enableHook(rig, true);
    // Holding the answers back keeps the jobs in flight, which is what fills the limit.
    rig.polisher.hold = true;
    rig.coordinator.installDebugInjectionIfEnabled();
    // The loop follows the constant, but the refusal text and the call counts below spell out 4
    // and 5. A change of the limit has to change them too.
    for (int i = 0; i < DictationCoordinator::maxInjectedInFlight; ++i)
        EXPECT_EQ(rig.injected.deliver(u"text %1"_s.arg(i)), QString());
    const QString refusal = rig.injected.deliver(u"one too many"_s);
    EXPECT_EQ(refusal, u"while 4 texts are still being polished (at most 4 at a time)"_s);
    EXPECT_EQ(rig.polisher.calls.size(), 4u);

    // Finishing the first job frees one place. The wait for its archive line comes first, because
    // the place counts as free once the job is done, not when polish is asked to answer.
    rig.polisher.answer(0);
    ASSERT_TRUE(rig.runUntil([&] { return rig.activityLines().size() == 1; }));
    EXPECT_EQ(rig.injected.deliver(u"room again"_s), QString());
    EXPECT_EQ(rig.polisher.calls.size(), 5u);
}

TEST(DebugInjectionTest, WithPolishOffTheTextComesBackUnchangedAndIsStillArchived) {
    DictationRig rig;
    enableHook(rig, true);
    rig.state->setPolishEnabled(false);
    rig.coordinator.installDebugInjectionIfEnabled();
    rig.injected.deliver(u"hello there"_s);
    ASSERT_TRUE(rig.runUntil([&] { return rig.activityLines().size() == 1; }));
    const auto record = DictationRecord::fromJson(
        nlohmann::json::parse(rig.activityLines()[0].toStdString(), nullptr, false));
    ASSERT_TRUE(record);
    // A text that skips polish gets a path of its own in the record, and no capital or full stop
    // is added to it.
    EXPECT_EQ(record->polishPath, u"disabled"_s);
    EXPECT_FALSE(record->polishEnabled);
    EXPECT_EQ(record->polished, u"hello there"_s);
}

} // namespace
