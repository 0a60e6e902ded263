/*
 * Runs the demonstration table of actions against a real application state in a temporary folder.
 * Setup puts one history entry and one finished transcript in place, so that there is something to
 * toggle, delete or leave alone. The main test walks through a list of operations on one shared
 * state, with some cases building on earlier ones, and checks the toast, the settings file and the
 * transcripts after each call. The remaining tests look closer at copying, tier switching,
 * category styles and deletion.
 */
#include "AppStateTestSupport.h"
#include "CoreTestSupport.h"
#include "FakeLoginItem.h"
#include "ManualClock.h"
#include "quorvel/core/desktop/ClipboardPasteboard.h"
#include "quorvel/core/state/AppState.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace quorvel;
using quorvel::test::readAll;
using quorvel::test::utc;

namespace {

class EngineActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppStateEnvironment env = test::environmentIn(dir.path(), clock, login);
        // Copying goes through the real system clipboard, which the copy test then reads back.
        env.pasteboard = &pasteboard;
        state = std::make_unique<AppState>(env);
        DictationEntry e;
        e.id = known;
        e.date = clock.now();
        e.polished = u"hello"_s;
        state->sessions().add(e);
        const QUuid t = state->transcripts().begin(u"a.wav"_s, 0, u"English"_s);
        state->transcripts().complete(t, u"kept"_s, 1.0);
        // Writes the stores now, so that the tests start with nothing pending from the setup.
        state->flush();
    }
    QByteArray settingsBytes() const { return readAll(dir.path() + u"/config/settings.json"_s); }

    QTemporaryDir dir;
    test::ManualClock clock{utc(2025, 3, 4, 12)};
    test::FakeLoginItem login;
    ClipboardPasteboard pasteboard;
    // Declared after the folder, clock, login item and pasteboard so that it is destroyed before
    // them, as it depends on them. The ids below are ready in time because SetUp runs after all
    // members are built.
    std::unique_ptr<AppState> state;
    const QUuid known = QUuid::createUuid();
    const QUuid unknown = QUuid::createUuid();
};

struct OperationCase {
    const char* name;
    // Gets both ids, so a case can act on the stored entry or on one that doesn't exist.
    std::function<void(EngineActions&, const QUuid& known, const QUuid& unknown)> call;
    const char16_t* toast; // null: no toast
    bool persists;
};

// All 33 operations of the demonstration table: the toast each shows, and that only the state and
// the history change (file transcripts never; the settings file only through a setting).
TEST_F(EngineActionsTest, EveryOperationOfTheDemonstrationTable) {
    // The order matters, since the cases share one state. The first toggle shows the raw words and
    // the second brings the polish back; starring works as the same kind of pair. Deleting one
    // entry uses the unknown id so that the stored one lives on, and deleting everything comes
    // last because it empties the history.
    const OperationCase cases[] = {
        {"startDictation", [](auto& a, auto&, auto&) { a.startDictation(nextTakeId()); }, nullptr, false},
        {"lockDictation", [](auto& a, auto&, auto&) { a.lockDictation(); }, nullptr, false},
        {"finishDictation", [](auto& a, auto&, auto&) { a.finishDictation(); }, nullptr, false},
        {"cancelDictation", [](auto& a, auto&, auto&) { a.cancelDictation(); }, nullptr, false},
        {"undoDictation", [](auto& a, auto&, auto&) { a.undoDictation(); }, nullptr, false},
        {"discardDictation", [](auto& a, auto&, auto&) { a.discardDictation(); }, nullptr, false},
        {"copyText", [](auto& a, auto&, auto&) { a.copyText(u"hello"_s); }, u"Copied to clipboard", false},
        {"toggleRawPolish", [](auto& a, auto& k, auto&) { a.toggleRawPolish(k); },
         u"AI polish removed, your exact words", false},
        {"toggleRawPolish back", [](auto& a, auto& k, auto&) { a.toggleRawPolish(k); }, u"Polish re-applied",
         false},
        {"toggleRawPolish unknown", [](auto& a, auto&, auto& u) { a.toggleRawPolish(u); }, nullptr, false},
        {"starEntry", [](auto& a, auto& k, auto&) { a.starEntry(k); }, u"Starred", false},
        {"starEntry again", [](auto& a, auto& k, auto&) { a.starEntry(k); }, u"Unstarred", false},
        {"starEntry unknown", [](auto& a, auto&, auto& u) { a.starEntry(u); }, u"Unstarred", false},
        {"retryTranscription", [](auto& a, auto& k, auto&) { a.retryTranscription(k); },
         u"Retrying transcription (mock)", false},
        {"extractAudio", [](auto& a, auto& k, auto&) { a.extractAudio(k); },
         u"Audio extracted to Downloads (mock)", false},
        {"deleteEntry unknown", [](auto& a, auto&, auto& u) { a.deleteEntry(u); }, u"Deleted", false},
        {"setPushToTalkKey", [](auto& a, auto&, auto&) { a.setPushToTalkKey(u"rightOption"_s); },
         u"Push-to-talk key set to rightOption", false},
        {"setLockKey", [](auto& a, auto&, auto&) { a.setLockKey(u"tab"_s); }, u"Lock key set to tab", false},
        {"setLockEnabled", [](auto& a, auto&, auto&) { a.setLockEnabled(false); }, nullptr, false},
        {"setMicrophone", [](auto& a, auto&, auto&) { a.setMicrophone(u"USB"_s); }, nullptr, false},
        {"setPillVisibility", [](auto& a, auto&, auto&) { a.setPillVisibility(false); }, nullptr, false},
        {"setPillRestHidden", [](auto& a, auto&, auto&) { a.setPillRestHidden(true); }, nullptr, false},
        {"setSounds", [](auto& a, auto&, auto&) { a.setSounds(false); }, nullptr, false},
        {"setLowerMusic", [](auto& a, auto&, auto&) { a.setLowerMusic(true); }, nullptr, false},
        {"makePolishModelActive", [](auto& a, auto&, auto&) { a.makePolishModelActive(u"light"_s); }, nullptr,
         true},
        {"setPolishEnabled on", [](auto& a, auto&, auto&) { a.setPolishEnabled(true); }, u"Polish is back on",
         false},
        {"setPolishEnabled off", [](auto& a, auto&, auto&) { a.setPolishEnabled(false); },
         u"Polish off, raw transcription only", false},
        {"transcribeFile none", [](auto& a, auto&, auto&) { a.transcribeFile(std::nullopt); },
         u"Transcribing, all on this computer", false},
        {"transcribeFile", [](auto& a, auto&, auto&) { a.transcribeFile(QUrl(u"file:///tmp/a.wav"_s)); },
         u"Transcribing, all on this computer", false},
        {"addVocabulary", [](auto& a, auto&, auto&) { a.addVocabulary(u"Quorvel"_s); },
         u"Added to vocabulary", false},
        {"removeVocabulary", [](auto& a, auto&, auto& u) { a.removeVocabulary(u); }, u"Removed", false},
        {"starVocabulary", [](auto& a, auto&, auto& u) { a.starVocabulary(u); }, nullptr, false},
        {"setDefaultStyle", [](auto& a, auto&, auto&) { a.setDefaultStyle(WritingStyle::formal); }, nullptr,
         true},
        {"setCategoryStyle",
         [](auto& a, auto&, auto&) { a.setCategoryStyle(AppCategory::mail, std::nullopt); }, nullptr, true},
        {"setInsertMethod", [](auto& a, auto&, auto&) { a.setInsertMethod(InsertMethod::type); }, nullptr,
         false},
        {"setLaunchAtLogin", [](auto& a, auto&, auto&) { a.setLaunchAtLogin(true); }, nullptr, false},
        {"setShowDockIcon", [](auto& a, auto&, auto&) { a.setShowDockIcon(true); }, nullptr, false},
        {"setAppLanguage", [](auto& a, auto&, auto&) { a.setAppLanguage(u"Deutsch"_s); }, nullptr, false},
        {"deleteAllData", [](auto& a, auto&, auto&) { a.deleteAllData(); }, u"Deleted everything (mock)",
         false},
    };
    const auto transcripts = state->transcripts().items();
    for (const auto& c : cases) {
        // Toasts last 1.7 s, so 2 s are enough; otherwise a case that expects no toast would see
        // its predecessor's.
        clock.advance(2s); // the previous toast is gone
        const QByteArray settingsBefore = settingsBytes();
        c.call(state->actions(), known, unknown);
        EXPECT_EQ(state->toast(), c.toast ? std::optional(QString::fromUtf16(c.toast)) : std::nullopt)
            << c.name;
        // Compares bytes, so a case that should save needs a value other than the current one:
        // light replaces flash, Formal replaces General and mail loses its entry.
        EXPECT_EQ(settingsBytes() != settingsBefore, c.persists) << c.name;
        EXPECT_EQ(state->transcripts().items(), transcripts) << c.name;
    }
    // Settings the pane stores itself stay as they were; only the history was emptied.
    EXPECT_EQ(state->pushToTalkKey(), u"right ctrl"_s);
    // The table was asked to hide the pill, but its slot does nothing here, so the state still
    // shows it.
    EXPECT_TRUE(state->pillVisible());
    EXPECT_TRUE(state->sessions().entries().empty());
    EXPECT_EQ(state->defaultStyle(), WritingStyle::formal);
}

TEST_F(EngineActionsTest, CopyLeavesExactlyThePlainText) {
    auto* data = new QMimeData;
    // Puts rich text on the clipboard first, so that a copy which left the old format behind would
    // be noticed. The clipboard takes ownership of the data object, so it isn't deleted here.
    data->setHtml(u"<b>old</b>"_s);
    QGuiApplication::clipboard()->setMimeData(data);
    state->actions().copyText(u"Grüße 1/2"_s);
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->formats(), QStringList{u"text/plain"_s});
    EXPECT_EQ(now->text(), u"Grüße 1/2"_s);
    EXPECT_EQ(state->toast(), u"Copied to clipboard"_s);
}

TEST_F(EngineActionsTest, MakingATierActiveIsPersistedAndAnUnknownTierChangesNothing) {
    state->actions().makePolishModelActive(u"light"_s);
    // Index 0 is light and index 1 is flash, the order of the built-in list.
    EXPECT_TRUE(state->polishTiers()[0].active);
    EXPECT_FALSE(state->polishTiers()[1].active);
    // Read straight from the file with no flush, so the switch must save at once.
    EXPECT_EQ(SettingsFile(dir.path() + u"/config/settings.json"_s).text("qv.activeTierID"), u"light"_s);
    state->actions().makePolishModelActive(u"huge"_s);
    // An unknown id must not clear the flags, or no tier would be active.
    EXPECT_TRUE(state->polishTiers()[0].active);
    EXPECT_EQ(state->activeTierID(), u"light"_s);
}

TEST_F(EngineActionsTest, RemovingACategoryStyleFallsBackToTheDefault) {
    state->actions().setCategoryStyle(AppCategory::mail, std::nullopt);
    // The initial map gives mail the formal style, so equality with the default, general, shows
    // that the entry no longer counts.
    EXPECT_EQ(state->resolvedStyle(AppCategory::mail), state->defaultStyle());
    const SettingsFile saved(dir.path() + u"/config/settings.json"_s);
    // Social staying in the file shows that one pair was erased and not the whole map.
    EXPECT_FALSE(saved.value("qv.categoryStyles").contains("Mail"));
    EXPECT_TRUE(saved.value("qv.categoryStyles").contains("Social"));
}

TEST_F(EngineActionsTest, DeleteEverythingEmptiesTheHistoryAndKeepsTranscripts) {
    state->actions().deleteAllData();
    EXPECT_TRUE(state->sessions().entries().empty());
    // The demonstration slot empties the history alone, so the transcript from the setup remains.
    EXPECT_EQ(state->transcripts().items().size(), 1u);
    // Flushing writes whatever the history still holds back, so the check on the file needs no
    // waiting.
    state->flush();
    EXPECT_EQ(readAll(dir.path() + u"/data/history/sessions.json"_s), QByteArray("[]"));
}

} // namespace
