// The Advanced pane: its controls' indices for each setting, each control written, saved and (where the
// running system must follow) announced once, the language menu, the recordings folder made and handed
// to the desktop, and the pane's look at both pixel ratios.
#include "AdvancedPane.h"
#include "ChoiceChip.h"
#include "PaneTestSupport.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/QVToggle.h"
#include "quorvel/kit/SegControl.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// Checks the mapping in both directions, so an index stored in a control and the setting behind it
// cannot drift apart when a segment is moved.
TEST(AdvancedPaneRulesTest, EachSettingHasItsSegmentAndEachSegmentItsSetting) {
    EXPECT_EQ(AdvancedPane::insertSegments(), (QStringList{u"Paste"_s, u"Type"_s}));
    const std::pair<InsertMethod, int> methods[] = {{InsertMethod::paste, 0}, {InsertMethod::type, 1}};
    for (const auto& [method, index] : methods) {
        EXPECT_EQ(AdvancedPane::insertIndex(method), index);
        EXPECT_EQ(AdvancedPane::insertMethodAt(index), method);
    }
    EXPECT_EQ(AdvancedPane::retentionSegments(), (QStringList{u"Week"_s, u"Month"_s, u"Forever"_s}));
    const std::pair<RecordingRetention, int> periods[] = {
        {RecordingRetention::week, 0}, {RecordingRetention::month, 1}, {RecordingRetention::forever, 2}};
    for (const auto& [retention, index] : periods) {
        EXPECT_EQ(AdvancedPane::retentionIndex(retention), index);
        EXPECT_EQ(AdvancedPane::retentionAt(index), retention);
    }
    // The order counts too: the menu test below picks its language by position.
    EXPECT_EQ(AdvancedPane::languages(),
              (QStringList{u"English"_s, u"Svenska"_s, u"Deutsch"_s, u"Français"_s, u"Español"_s}));
}

// Receives what the pane asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by the slot's name, which is why this class needs Q_OBJECT and the moc
    // include at the end.
    OpenedUrls() { QDesktopServices::setUrlHandler(u"file"_s, this, "open"); }
    // Without this, Qt would keep a handler pointing at a destroyed object after the test.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(u"file"_s); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Members are destroyed in reverse order, so the stage goes before the log and the state that the
// pane refers to.
struct AdvancedPaneTest : testing::Test {
    test::StateRig rig;
    test::ActionLog actions;
    AdvancedPane* pane = nullptr;
    std::unique_ptr<test::PaneStage> stage;

    void SetUp() override {
        // Installed before the pane exists, so calls made from its construction on are logged.
        actions.install(*rig.state);
        pane = new AdvancedPane(*rig.state);
        stage = std::make_unique<test::PaneStage>(pane);
    }
    // Goes by the order of the pane's children: 0 is the insertion method, 1 the retention.
    SegControl* segments(int i) { return pane->findChildren<SegControl*>().at(i); }
    // Reads the settings file afresh on each call; a key missing from it gives an empty string.
    std::string stored(const char* key) { return test::settingsOnDisk(rig).value(key, std::string()); }
};

TEST_F(AdvancedPaneTest, SegmentsWriteSaveAndOnlyTheInsertionIsAnnouncedAlsoWhenClickedAgain) {
    struct Case {
        int control, segment;
        const char* key;
        std::string storedValue;
        QStringList calls;
    };
    // The cases run in order on one pane, each starting from the state the last one left. That is
    // what makes the third a click on a selected segment, which must still make its call.
    // Retention expects an empty list, as it is saved without an action.
    const Case cases[] = {
        {0, 1, "qv.insertMethod", "Type", {u"setInsertMethod(Type)"_s}},
        {0, 0, "qv.insertMethod", "Paste", {u"setInsertMethod(Paste)"_s}},
        {0, 0, "qv.insertMethod", "Paste", {u"setInsertMethod(Paste)"_s}}, // already selected
        {1, 2, "qv.recordingRetention", "forever", {}},
        {1, 0, "qv.recordingRetention", "week", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedValue);
        test::click(segments(c.control)->segment(c.segment));
        EXPECT_EQ(segments(c.control)->selection(), c.segment);
        EXPECT_EQ(stored(c.key), c.storedValue);
        // take() also empties the log, so each case sees the calls of its own click alone.
        EXPECT_EQ(actions.take(), c.calls);
    }
    // Set elsewhere, shown here.
    rig.state->setRecordingRetention(RecordingRetention::month);
    EXPECT_EQ(segments(1)->selection(), 1);
}

TEST_F(AdvancedPaneTest, SwitchesWriteSaveAndCallTheirActionOnceWhereThereIsOne) {
    // An empty action name tells checkSwitch() to expect no call, as for "Save recordings".
    const test::SwitchCase cases[] = {
        {"Launch at login", "qv.launchAtLogin", "setLaunchAtLogin", &AppState::launchAtLogin},
        {"Show app in taskbar", "qv.showDockIcon", "setShowDockIcon", &AppState::showDockIcon},
        {"Save recordings", "qv.saveRecordings", "", &AppState::saveRecordings},
    };
    // Each switch is clicked twice, on and off in either order, so it ends where it began.
    for (const test::SwitchCase& c : cases)
        test::checkSwitch(c, rig, actions, *pane);
}

TEST_F(AdvancedPaneTest, TheLanguageMenuChecksTheStoredLanguageOnlyAndAnyChoiceIsSavedAndAnnounced) {
    // Collects the texts of all checked entries, so a second check mark left behind would fail the
    // comparison.
    const auto checked = [&] {
        QStringList out;
        for (QAction* a : pane->languageChip()->menu()->actions())
            if (a->isChecked()) out << a->text();
        return out;
    };
    rig.state->setAppLanguage(u"Deutsch"_s);
    EXPECT_EQ(pane->languageChip()->value(), u"Deutsch"_s);
    EXPECT_EQ(checked(), QStringList{u"Deutsch"_s});
    rig.state->setAppLanguage(u"Klingon"_s); // written by hand
    // A value outside the menu is shown as it stands rather than replaced, and no entry claims it.
    EXPECT_EQ(pane->languageChip()->value(), u"Klingon"_s);
    EXPECT_TRUE(checked().isEmpty());

    // Entry 3, counted from 0, is "Français" in the order of languages().
    pane->languageChip()->menu()->actions().at(3)->trigger();
    EXPECT_EQ(rig.state->appLanguage(), u"Français"_s);
    EXPECT_EQ(stored("qv.appLanguage"), "Français");
    // One call in the log: the two direct changes to the state above made none, the menu choice
    // did.
    EXPECT_EQ(actions.take(), QStringList{u"setAppLanguage(Français)"_s});
    EXPECT_EQ(checked(), QStringList{u"Français"_s});
}

TEST_F(AdvancedPaneTest, OpenMakesTheRecordingsFolderWhenMissingAndHandsItToTheDesktop) {
    OpenedUrls desktop;
    const QString folder = rig.state->recordings().recordingsFolder();
    // The folder must be missing at first, or the first click would not prove that the button
    // makes it.
    ASSERT_FALSE(QDir(folder).exists());
    // The first click has to create the folder, the second finds it there; both must open it.
    for (int i = 0; i < 2; ++i) {
        test::click(pane->folderButton());
        EXPECT_TRUE(QDir(folder).exists());
    }
    EXPECT_EQ(desktop.urls, (QList<QUrl>{QUrl::fromLocalFile(folder), QUrl::fromLocalFile(folder)}));
    EXPECT_TRUE(actions.take().isEmpty());
    // No toast is up, so neither click reported anything to the user.
    EXPECT_EQ(rig.state->toast(), std::nullopt);
}

// A screen reader hears each chip in words, its value among what it holds; the arrow after the value ("▾"
// before a menu, "▸" for the folder) is passed over, as the pill's glyphs are.
TEST_F(AdvancedPaneTest, ScreenReadersHearTheChipsInWordsAndPassTheirArrowsOver) {
    const std::pair<ArrowChip*, QString> chips[] = {{pane->languageChip(), u"App language"_s},
                                                    {pane->folderButton(), u"Open recordings folder"_s}};
    for (const auto& [chip, name] : chips) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(chip)->text(QAccessible::Name), name);
        const QList<KitLabel*> parts = chip->findChildren<KitLabel*>();
        // Stops the test before parts[1] is read from a shorter list. The checks below take the
        // value label as first and the arrow as second.
        ASSERT_EQ(parts.size(), 2);
        EXPECT_EQ(parts[0]->text(), chip->value());
        EXPECT_TRUE(test::passedOverByScreenReaders(*parts[1])) << parts[1]->text().toStdString();
    }
}

TEST_F(AdvancedPaneTest, LooksAsDrawnAtBothRatios) {
    const QImage image = stage->shot(u"advanced"_s, 2);
    // Every row but each card's last ("App language", "Recordings folder") ends in the 1.5 rule.
    int divided = 0;
    for (SettingsRow* row : pane->findChildren<SettingsRow*>()) {
        const QRect frame = stage->placeOf(row);
        // QRect::bottom() is the last row inside the frame, so the sample falls within the rule. A
        // row at 100 with height 40 has bottom() 139 and is sampled at 139.25, while its rule
        // covers 138.5 to 140.
        const QColor bottom = test::pixel(image, frame.center().x(), frame.bottom() + 0.25);
        EXPECT_TRUE(test::near(bottom, row->isLast() ? Theme::card : Theme::line, 6));
        divided += row->isLast() ? 0 : 1;
    }
    // The count keeps the loop from passing when it finds no rows or when every row calls itself
    // the last.
    EXPECT_EQ(divided, 5);
    // The folder chip: "Open" and "▸" on the selection chip's face, as tall as the language chip.
    EXPECT_EQ(pane->folderButton()->height(), pane->languageChip()->height());
    const QRect open = stage->placeOf(pane->folderButton());
    EXPECT_TRUE(test::near(test::pixel(image, open.center().x(), open.top() + 3), Theme::card, 6));
    // The narrow column.
    stage->relayout(420);
    // shot() lays the pane out again at the width last given to relayout(), so this picture is 420
    // wide too.
    stage->shot(u"advanced-narrow"_s, 2);
    // The column starts at the stage's margin of 16, so the retention control may reach 436 at
    // most.
    EXPECT_LE(stage->placeOf(segments(1)).right(), stage->origin().x() + 420);
}

} // namespace
} // namespace quorvel

#include "advanced_pane_test.moc"
