/*
 * Checks how the application state loads, saves and deletes its data, with a new temporary folder,
 * a hand-moved clock and a fake login item for each fixture test. A test writes a settings file or
 * calls setters, then often opens another state over the same folder to see what a restart would
 * read. One string sums up the settings of a state, so a reading case names just the part that
 * should differ from the initial string. Other tests cover toast timing, style resolution, change
 * signals, the action table, flushing and deletion.
 */
#include "AppStateTestSupport.h"
#include "CoreTestSupport.h"
#include "FakeLoginItem.h"
#include "ManualClock.h"
#include "quorvel/core/state/AppState.h"

#include <QDir>
#include <QFileInfo>

#include <set>
#include <string_view>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace quorvel;
using quorvel::test::readAll;
using quorvel::test::utc;
using quorvel::test::writeAll;

namespace {

const QString dataDir = QStringLiteral(QV_CORE_TEST_DATA);

// One line per state, so that the reading cases below stay one line each.
QString dump(const AppState& s) {
    // The pairs come out in the map's iteration order, which the expected string below relies on:
    // messaging, mail, docs, social.
    QStringList cats;
    for (const auto& [c, st] : s.categoryStyles())
        cats << AppCategories::rawValue(c) + u':' + WritingStyles::rawValue(st);
    // Ids of active tiers are run together, so none gives an empty end and two would give
    // lightflash; either fails against a single expected id.
    QString active;
    for (const auto& t : s.polishTiers())
        if (t.active) active += t.id;
    return QStringList{s.pushToTalkKey(),
                       s.lockKey(),
                       s.lockKeyEnabled() ? u"lockOn"_s : u"lockOff"_s,
                       s.microphone(),
                       s.language(),
                       s.pillVisible() ? u"pill"_s : u"noPill"_s,
                       s.pillRestHidden() ? u"restHidden"_s : u"restShown"_s,
                       s.soundsEnabled() ? u"sounds"_s : u"quiet"_s,
                       s.lowerMusic() ? u"lower"_s : u"music"_s,
                       s.polishEnabled() ? u"polish"_s : u"raw"_s,
                       WritingStyles::rawValue(s.defaultStyle()),
                       InsertMethods::rawValue(s.insertMethod()),
                       s.launchAtLogin() ? u"login"_s : u"noLogin"_s,
                       s.showDockIcon() ? u"dock"_s : u"noDock"_s,
                       s.appLanguage(),
                       cats.join(u','),
                       s.saveRecordings() ? u"save"_s : u"noSave"_s,
                       RecordingRetentions::rawValue(s.recordingRetention()),
                       active}
        .join(u' ');
}

// Adjacent literals merge into one, so the u prefix and the _s suffix also cover the pieces that
// carry neither. The values follow the order of the list in dump.
const QString initial =
    u"right ctrl space lockOn Built-in Audio Analog Stereo English pill restShown sounds music polish "
    u"General "
    "Paste noLogin noDock English Messages & chat:Casual,Mail:Formal,Docs & notes:General,"
    "Social:Excited save month flash"_s;

class AppStateTest : public ::testing::Test {
protected:
    QString settings() const { return dir.path() + u"/config/settings.json"_s; }
    // Each call builds a new state from the files on disk, so a second call stands for a restart,
    // even while the first state is still alive.
    std::unique_ptr<AppState> open() {
        return std::make_unique<AppState>(test::environmentIn(dir.path(), clock, login));
    }
    // Replaces the settings file, creating its folder first. The assertion only leaves this
    // helper: on a failed write the test is marked failed but its body runs on.
    void store(const QByteArray& json) {
        QDir().mkpath(dir.path() + u"/config"_s);
        ASSERT_TRUE(writeAll(settings(), json));
    }

    QTemporaryDir dir;
    test::ManualClock clock{utc(2025, 3, 4, 12)};
    test::FakeLoginItem login;
};

TEST_F(AppStateTest, EmptySettingsGiveTheInitialValuesAndStartingWritesNothing) {
    auto state = open();
    EXPECT_EQ(dump(*state), initial);
    EXPECT_EQ(state->pane(), Pane::home);
    EXPECT_FALSE(state->toast());
    EXPECT_FALSE(QFileInfo::exists(settings()));
    // Launch at login is read from the login item and not from the settings, so switching the fake
    // on shows in the next state while there is still no file.
    login.enabled = true;
    EXPECT_TRUE(open()->launchAtLogin());
    EXPECT_FALSE(QFileInfo::exists(settings()));
}

TEST_F(AppStateTest, OneChangeWritesEverySetting) {
    auto state = open();
    state->setPillVisible(false);
    // The golden file holds the complete table with the pill switched off, so one setter must have
    // written the untouched settings too.
    EXPECT_EQ(readAll(settings()), readAll(dataDir + u"/settings.golden.json"_s));
    state->setPane(Pane::history); // transient: nothing written
    state->setActiveStyleOverride(WritingStyle::formal);
    EXPECT_EQ(readAll(settings()), readAll(dataDir + u"/settings.golden.json"_s));
    EXPECT_EQ(dump(*open()), QString(initial).replace(u" pill "_s, u" noPill "_s));
}

// A value other than the given one, for each type of setting.
QString other(const QString& value) {
    return value + u" (changed)"_s;
}
bool other(bool value) {
    return !value;
}
// Steps to the next case and wraps from the last to the first. The value must be in the array,
// since the end iterator is not tested, and the array needs at least two cases for the result to
// differ.
template <class Enum, std::size_t N> Enum following(const std::array<Enum, N>& all, Enum value) {
    const auto it = std::find(all.begin(), all.end(), value);
    return it + 1 == all.end() ? all.front() : *(it + 1);
}
WritingStyle other(WritingStyle value) {
    return following(WritingStyles::allCases, value);
}
InsertMethod other(InsertMethod value) {
    return following(InsertMethods::allCases, value);
}
RecordingRetention other(RecordingRetention value) {
    return following(RecordingRetentions::allCases, value);
}
CategoryStyles other(const CategoryStyles&) {
    return {{AppCategory::mail, WritingStyle::excited}};
}

// Every setting of the table, changed, is in the file under its own key and comes back from it
// (launch at login excepted: the autostart entry decides that one).
TEST_F(AppStateTest, EverySettingOfTheTableIsWrittenAndReadBack) {
    auto state = open();
    std::set<std::string> keys;
// Runs once per row of the settings table: it changes the value through its setter and collects
// the key. Inserting a key a second time fails, which reveals two settings that would overwrite
// each other in the file.
#define QV_CHANGE_SETTING(name, Name, Type, key, ...)                                                        \
    state->set##Name(other(state->name()));                                                                  \
    EXPECT_TRUE(keys.insert(key).second) << key << " is in the table twice";
    QV_APP_SETTINGS(QV_CHANGE_SETTING)
#undef QV_CHANGE_SETTING
    const SettingsFile file(settings());
    auto reopened = open();
// The reopened value must equal the changed one and also differ from the row's default. Without
// the second check, a setting that neither changed nor loaded would show the default on both sides
// and pass.
#define QV_COMPARE_SETTING(name, Name, Type, key, ...)                                                       \
    EXPECT_TRUE(file.contains(key)) << key;                                                                  \
    if (std::string_view(key) != "qv.launchAtLogin") {                                                       \
        EXPECT_EQ(reopened->name(), state->name()) << key;                                                   \
        EXPECT_NE(reopened->name(), Type(__VA_ARGS__)) << key;                                               \
    }
    QV_APP_SETTINGS(QV_COMPARE_SETTING)
#undef QV_COMPARE_SETTING
}

// One settings file and the piece of the initial string it should change. Without such a piece,
// the stored content must leave every value as it was.
struct ReadCase {
    const char* name;
    const char* stored;
    const char16_t* changedFrom; // part of the initial dump that changes, or null
    const char16_t* changedTo;
};

TEST_F(AppStateTest, ReadingRules) {
    // A stored number or boolean is no text, so the initial text stays. A boolean takes more
    // forms: 0 and NO read as off, 2 and yes as on, and an object or null as off instead of the
    // initial value. Enum names must match exactly, so formal doesn't pass for Formal. An unknown
    // category or style drops only its pair, while a value of the wrong type discards the whole
    // map.
    const ReadCase cases[] = {
        {"texts", R"({"qv.pushToTalkKey":"rightOption","qv.microphone":"USB Mic"})",
         u"right ctrl space lockOn Built-in Audio Analog Stereo", u"rightOption space lockOn USB Mic"},
        {"a number is no text", R"({"qv.pushToTalkKey":5,"qv.language":true})", nullptr, nullptr},
        {"boolean from a number", R"({"qv.lockKeyEnabled":0,"qv.lowerMusic":2})",
         u"lockOn Built-in Audio Analog Stereo English pill restShown sounds music",
         u"lockOff Built-in Audio Analog Stereo English pill restShown sounds lower"},
        {"boolean from texts", R"({"qv.pillVisible":"NO","qv.pillRestHidden":"yes"})", u"pill restShown",
         u"noPill restHidden"},
        {"boolean from other values", R"({"qv.soundsEnabled":{},"qv.polishEnabled":null})",
         u"sounds music polish", u"quiet music raw"},
        {"style name", R"({"qv.defaultStyle":"Formal"})", u"polish General", u"polish Formal"},
        {"style in other case", R"({"qv.defaultStyle":"formal"})", nullptr, nullptr},
        {"unknown style", R"({"qv.defaultStyle":"Loud"})", nullptr, nullptr},
        {"insert method", R"({"qv.insertMethod":"Type"})", u"Paste", u"Type"},
        {"insert method in lower case", R"({"qv.insertMethod":"type"})", nullptr, nullptr},
        {"login key is not read", R"({"qv.launchAtLogin":true})", nullptr, nullptr},
        {"categories replace the map", R"({"qv.categoryStyles":{"Mail":"Casual"}})",
         u"Messages & chat:Casual,Mail:Formal,Docs & notes:General,Social:Excited", u"Mail:Casual"},
        {"unknown pairs dropped",
         R"({"qv.categoryStyles":{"Mail":"Casual","Games":"Formal","Docs & notes":"Loud"}})",
         u"Messages & chat:Casual,Mail:Formal,Docs & notes:General,Social:Excited", u"Mail:Casual"},
        {"a number among the values", R"({"qv.categoryStyles":{"Mail":"Casual","Social":1}})", nullptr,
         nullptr},
        {"categories not a dictionary", R"({"qv.categoryStyles":["Mail","Casual"]})", nullptr, nullptr},
        {"retention", R"({"qv.recordingRetention":"forever","qv.saveRecordings":false})", u"save month",
         u"noSave forever"},
        {"unknown retention", R"({"qv.recordingRetention":"year"})", nullptr, nullptr},
        {"active tier", R"({"qv.activeTierID":"light"})", u"month flash", u"month light"},
        {"unknown tier", R"({"qv.activeTierID":"huge"})", nullptr, nullptr},
        {"damaged file", R"({"qv.pushToTalkKey":)", nullptr, nullptr},
        {"not an object", R"(["qv.pushToTalkKey","x"])", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        store(c.stored);
        // The replacement covers every occurrence, so a case quotes enough text to be unique: the
        // default style uses "polish General" because General also stands after Docs & notes.
        QString expected = initial;
        if (c.changedFrom)
            expected.replace(QString::fromUtf16(c.changedFrom), QString::fromUtf16(c.changedTo));
        auto state = open();
        EXPECT_EQ(dump(*state), expected) << c.name;
        EXPECT_EQ(readAll(settings()), QByteArray(c.stored)) << c.name << ": loading writes nothing";
    }
}

TEST_F(AppStateTest, ADamagedSettingsFileIsKeptAsideAtTheFirstSave) {
    store(R"({"qv.pushToTalkKey":)");
    auto state = open();
    state->setLockKey(u"rightCommand"_s);
    // The suffix is the manual clock's time in UTC, which makes the name predictable. The copy
    // must hold the damaged bytes unchanged, while the new settings go to the usual path.
    EXPECT_EQ(readAll(settings() + u".corrupt-20250304T120000Z"_s), QByteArray(R"({"qv.pushToTalkKey":)"));
    EXPECT_EQ(open()->lockKey(), u"rightCommand"_s);
}

TEST_F(AppStateTest, AHandEditedValueNestedTooDeepIsKeptAsideInsteadOfCrashingTheSave) {
    // The settings file carries keys it does not know, so their values reach the writer.
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    store(R"({"completedOnboarding":)" + deep + R"(,"qv.lockKey":"rightOption"})");
    auto state = open();
    // The file names rightOption as the lock key, yet the initial space is read: the deep value
    // makes the whole file count as damaged, not only its own key.
    EXPECT_EQ(state->lockKey(), u"space"_s);
    state->setLockKey(u"rightCommand"_s);
    EXPECT_TRUE(QFileInfo::exists(settings() + u".corrupt-20250304T120000Z"_s));
    EXPECT_EQ(open()->lockKey(), u"rightCommand"_s);
}

TEST_F(AppStateTest, OtherKeysOfTheFileSurviveASave) {
    store(R"({"completedOnboarding":true})");
    auto state = open();
    state->setSoundsEnabled(false);
    // A save rewrites the file, so a key outside the settings table has to be carried over from
    // what was loaded.
    EXPECT_EQ(SettingsFile(settings()).boolean("completedOnboarding"), true);
}

TEST_F(AppStateTest, ToastClearsAfterTheLastCall) {
    auto state = open();
    state->showToast(u"first"_s);
    clock.advance(1s);
    // A toast lasts 1.7 s from its own call. The second starts at 1 s and ends at 2.7 s; the first
    // one's end, at 1.7 s, falls in between and must not clear it.
    state->showToast(u"second"_s);
    EXPECT_EQ(state->toast(), u"second"_s);
    clock.advance(1699ms);
    EXPECT_EQ(state->toast(), u"second"_s); // 2.699 s after the first: the first never clears it
    clock.advance(1ms);
    EXPECT_EQ(state->toast(), std::nullopt);
}

TEST_F(AppStateTest, ResolvedStyle) {
    auto state = open();
    EXPECT_EQ(state->resolvedStyle(AppCategory::mail), WritingStyle::formal);
    EXPECT_EQ(state->resolvedStyle(std::nullopt), WritingStyle::general);
    // Replaces the whole map, so messaging loses its casual style and falls back to the default.
    state->setCategoryStyles({{AppCategory::mail, WritingStyle::casual}});
    EXPECT_EQ(state->resolvedStyle(AppCategory::messaging), WritingStyle::general);
    state->setActiveStyleOverride(WritingStyle::excited);
    for (const auto category : AppCategories::allCases)
        EXPECT_EQ(state->resolvedStyle(category), WritingStyle::excited);
    EXPECT_EQ(state->resolvedStyle(std::nullopt), WritingStyle::excited);
}

TEST_F(AppStateTest, StoreChangesNotifyTheStateObservers) {
    auto state = open();
    int changes = 0;
    QObject::connect(state.get(), &AppState::changed, [&] { ++changes; });
    DictationEntry e;
    e.id = QUuid::createUuid();
    e.date = clock.now();
    state->sessions().add(e);
    EXPECT_EQ(changes, 1);
    state->transcripts().begin(u"a.wav"_s, 0, u"English"_s);
    EXPECT_EQ(changes, 2);
}

TEST_F(AppStateTest, ActionsAreTheDemonstrationTableUntilTheLiveOneIsStored) {
    auto state = open();
    EngineActions* first = &state->actions();
    EXPECT_EQ(&state->actions(), first);
    state->actions().retryTranscription(QUuid());
    EXPECT_EQ(state->toast(), u"Retrying transcription (mock)"_s);
    bool called = false;
    EngineActions live = EngineActions::mock(*state, nullptr);
    live.startDictation = [&](TakeId) { called = true; };
    state->setActions(live);
    state->actions().startDictation(nextTakeId());
    EXPECT_TRUE(called);
}

// Deleting all data removes what the confirmation promises, and it is on disk at once.
TEST_F(AppStateTest, DeleteAllDataRemovesHistoryTranscriptsAndRecordings) {
    auto state = open();
    DictationEntry e;
    e.id = QUuid::createUuid();
    e.date = clock.now();
    state->sessions().add(e);
    const QUuid t = state->transcripts().begin(u"a.wav"_s, 0, u"English"_s);
    state->transcripts().complete(t, u"text"_s, 1.0);
    DictationRecord r;
    r.timestamp = clock.now();
    state->recordings().record(r, std::vector<float>(16, 0.1f), true, RecordingRetention::month);
    state->flush();
    const QString recordings = dir.path() + u"/data/recordings"_s;
    // Checked before the deletion, as the missing folder further down would prove nothing if no
    // audio had ever been written.
    ASSERT_EQ(QDir(recordings + u"/audio"_s).entryList(QDir::Files).size(), 1);

    state->deleteAllData();
    EXPECT_EQ(readAll(dir.path() + u"/data/history/sessions.json"_s), QByteArray("[]")); // without waiting
    // Recordings are removed in the background, so their folders can be checked only once that
    // work is idle.
    state->recordings().waitForIdle();
    EXPECT_FALSE(QFileInfo::exists(recordings + u"/audio"_s));
    EXPECT_FALSE(QFileInfo::exists(recordings + u"/meta"_s));
    EXPECT_FALSE(QFileInfo::exists(recordings + u"/activity.jsonl"_s));
    EXPECT_EQ(readAll(dir.path() + u"/data/history/sessions.json"_s), QByteArray("[]"));
    EXPECT_EQ(readAll(dir.path() + u"/data/transcripts.json"_s), QByteArray("[]"));
    EXPECT_TRUE(state->sessions().entries().empty());
    EXPECT_TRUE(state->transcripts().items().empty());
}

// Quitting writes what every store still holds back, not only the history and the transcripts.
TEST_F(AppStateTest, FlushWritesEveryPendingSave) {
    auto state = open();
    DictationEntry e;
    e.id = QUuid::createUuid();
    e.date = clock.now();
    state->sessions().add(e);
    state->vocabulary().setRows({VocabRow{QUuid::createUuid(), u"Kubernetes"_s, u"just now"_s, false}});
    state->flush(); // no time passes: the debounced saves are still pending
    EXPECT_TRUE(QFileInfo::exists(dir.path() + u"/data/history/sessions.json"_s));
    EXPECT_TRUE(readAll(dir.path() + u"/data/vocabulary.json"_s).contains("Kubernetes"));
}

TEST_F(AppStateTest, DeleteAllDataLeavesNoKeptAsideCopies) {
    const QString history = dir.path() + u"/data/history/sessions.json"_s;
    QDir().mkpath(dir.path() + u"/data/history"_s);
    // Two sources of leftovers are set up: a copy kept aside earlier, and a damaged current file,
    // which lacks its closing bracket and could itself be kept aside at the next save.
    ASSERT_TRUE(writeAll(history + u".corrupt-20240101T000000Z"_s, "[\"older text\"]"));
    ASSERT_TRUE(writeAll(history, "[\"damaged text\""));
    auto state = open();
    state->deleteAllData();
    // The exact list also catches a new kept-aside copy made by the deletion's own save.
    EXPECT_EQ(QDir(dir.path() + u"/data/history"_s).entryList(QDir::Files), QStringList{u"sessions.json"_s});
    EXPECT_EQ(readAll(history), QByteArray("[]"));
}

TEST(StateEnumsTest, RawValuesRoundTripExactly) {
    // Going through every pane catches two that share a raw value, as one text can lead back to
    // only one of them.
    for (const auto pane : Panes::allCases)
        EXPECT_EQ(Panes::fromRaw(Panes::rawValue(pane)), pane);
    EXPECT_EQ(Panes::title(Pane::apps), u"By app"_s);
    EXPECT_EQ(Panes::icon(Pane::style), QVIcon::cleanup);
    EXPECT_EQ(Panes::icon(Pane::updates), QVIcon::sparkle);
    EXPECT_EQ(Panes::title(Pane::privacy), u"Data & privacy"_s);
    // Lookups are exact: Home differs from home by its case, and "Mail " fails below for its
    // trailing space.
    EXPECT_EQ(Panes::fromRaw(u"Home"_s), std::nullopt);
    EXPECT_EQ(AppCategories::fromRaw(u"Messages & chat"_s), AppCategory::messaging);
    EXPECT_EQ(AppCategories::fromRaw(u"Mail "_s), std::nullopt);
    EXPECT_EQ(PillStates::rawValue(PillState::stt), u"stt"_s);
}

} // namespace
