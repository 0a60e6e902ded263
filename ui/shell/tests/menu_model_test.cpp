// The tray menu: what it lists for each state (the model), and what its items do (the controller).
#include "ShellTestSupport.h"
#include "quorvel/shell/MainWindow.h"
#include "quorvel/shell/MenuBarController.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using Item = MenuItemModel;
using Action = MenuItemModel::Action;

// When raw is left out or empty it becomes a copy of the polished text, so the two differ only
// where a test passes or later sets another raw text. The id is new on each call, which lets tests
// tell entries apart by id even if their texts match.
DictationEntry entry(const QString& polished, const QString& raw = {}) {
    // Each entry a second after the one before, so the newest-first order is the order of adding.
    static int made = 0;
    DictationEntry e;
    e.id = QUuid::createUuid();
    // A fixed start date keeps the tests off the real clock. The counter is static and runs on
    // through all tests in the process: the first entry made gets 09:00:01, the next 09:00:02. A
    // test can rely on the order of the dates but not on their exact values.
    e.date = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC).addSecs(++made);
    e.polished = polished;
    e.raw = raw.isEmpty() ? polished : raw;
    return e;
}

// Sets the flag on every tier, so whatever the built-in list marks as active is overridden. An id
// that matches no tier leaves none active, which is how the status line rows with an empty id get
// "No model".
std::vector<PolishTier> tiersWithActive(const QString& id) {
    auto tiers = PolishTier::builtIn();
    for (auto& t : tiers)
        t.active = t.id == id;
    return tiers;
}

// The menu written out one item a line: "title [action]" with "(off)"/"(on)" for check marks, "-" for
// separators, children indented.
QStringList dump(const std::vector<Item>& items, const QString& indent = {}) {
    QStringList lines;
    for (const Item& i : items) {
        if (i.kind == Item::Kind::separator) {
            // A separator is reduced to its dash before the title, marks or children are looked
            // at. Inside a submenu the indent stays, giving "  -".
            lines << indent + u"-"_s;
            continue;
        }
        QString line = indent + i.title;
        if (!i.enabled()) line += u" [disabled]"_s;
        // The check mark has three states: no value writes nothing, false writes "(off)" and true
        // writes "(on)". An item that can't be checked therefore reads differently from one that
        // is unchecked.
        if (i.checked) line += *i.checked ? u" (on)"_s : u" (off)"_s;
        if (!i.shortcut.isEmpty()) line += u" <"_s + i.shortcut + u'>';
        lines << line;
        // Children follow directly after their parent, two spaces further in, so nesting shows up
        // in a flat list that can be compared in one go. The recursion ends at items without
        // children.
        lines << dump(i.children, indent + u"  "_s);
    }
    return lines;
}

// Searches depth first and returns the first match, trying an item before its children. Titles are
// compared bare, without the marks or shortcut that dump adds. The pointer leads into the vector
// passed in, so that vector must outlive it and must not be reassigned while the pointer is in
// use.
const Item* find(const std::vector<Item>& items, const QString& title) {
    for (const Item& i : items) {
        if (i.title == title) return &i;
        if (const Item* inner = find(i.children, title)) return inner;
    }
    return nullptr;
}

TEST(MenuModel, TheWholeMenuInItsOrder) {
    // The list is filled from left to right, so "Newest one" is made first and carries the earlier
    // date. The expected menu still lists it first: the model keeps the order it is given and does
    // not sort by date.
    const std::vector<DictationEntry> entries{entry(u"Newest one"_s), entry(u"Older one"_s)};
    MenuInputs in;
    in.hotkeys = HotkeyManager::Status::active;
    in.hasMicrophone = true;
    in.speechModel = {};
    in.activeTierInstalled = true;
    in.tiers = tiersWithActive(u"flash"_s);
    in.entries = entries;
    in.appUpdateAvailable = true;
    in.modelUpdateAvailable = true;
    // Comparing the complete list pins the order, the separators and the marks together, so an
    // added or moved item fails here. No style override is set, hence "Automatic (by app)" is the
    // one that is on.
    EXPECT_EQ(dump(MenuModel::build(in)), (QStringList{
                                              u"Mic ready · Flash model [disabled]"_s,
                                              u"Update available…"_s,
                                              u"New model available"_s,
                                              u"-"_s,
                                              u"Writing style"_s,
                                              u"  Automatic (by app) (on)"_s,
                                              u"  -"_s,
                                              u"  General (off)"_s,
                                              u"  Casual (off)"_s,
                                              u"  Excited (off)"_s,
                                              u"  Formal (off)"_s,
                                              u"Hide pill"_s,
                                              u"-"_s,
                                              u"Recent dictations [disabled]"_s,
                                              u"Newest one (off)"_s,
                                              u"Older one (off)"_s,
                                              u"See full history"_s,
                                              u"-"_s,
                                              u"Open quorvel"_s,
                                              u"Settings… <Ctrl+,>"_s,
                                              u"Send feedback…"_s,
                                              u"-"_s,
                                              u"Quit quorvel <Ctrl+Q>"_s,
                                          }));
}

// Each line has two halves, chosen separately. In the first, a hidden pill wins over a needed
// permission and over an absent microphone, and an absent microphone wins over active hotkeys. In
// the second, a problem with the speech model is told before one with the tier, as the last row
// shows with both at once.
TEST(MenuModel, StatusLine) {
    using S = HotkeyManager::Status;
    using M = SpeechModelStatus::Kind;
    // The last three fields have defaults that stand for a working setup, so a row names them only
    // when it departs from that. They are filled by position: a row that sets speech must also
    // spell out microphone.
    struct Case {
        bool pillVisible;
        std::optional<S> hotkeys;
        QString tier;
        QString line;
        bool microphone = true;
        SpeechModelStatus speech = {};
        bool tierInstalled = true;
    } cases[] = {
        {true, S::active, u"flash"_s, u"Mic ready · Flash model"_s},
        {true, S::needsPermission, u"light"_s, u"Needs permission · Light model"_s},
        {true, S::inactive, u"flash"_s, u"Mic idle · Flash model"_s},
        {true, std::nullopt, u"flash"_s, u"Mic idle · Flash model"_s}, // the services are gone
        {false, S::active, u"flash"_s, u"Pill hidden · Flash model"_s},
        {false, S::needsPermission, {}, u"Pill hidden · No model"_s},
        {true, S::active, {}, u"Mic ready · No model"_s},
        // What is really there: no microphone answers, the speech model is not on disk, the active
        // tier is not installed.
        {true, S::active, u"flash"_s, u"No microphone · Flash model"_s, false},
        {false, S::active, u"flash"_s, u"Pill hidden · Flash model"_s, false},
        {true, S::active, u"flash"_s, u"Mic ready · No speech model"_s, true, {M::missing, 0, {}}},
        {true, S::active, u"flash"_s, u"Mic ready · No speech model"_s, true, {M::failed, 0, u"offline"_s}},
        {true,
         S::active,
         u"flash"_s,
         u"Mic ready · Downloading speech model 42%"_s,
         true,
         {M::downloading, 0.42, {}}},
        {true, S::active, u"flash"_s, u"Mic ready · No model"_s, true, {}, false},
        {true,
         S::active,
         u"flash"_s,
         u"No microphone · No speech model"_s,
         false,
         {M::missing, 0, {}},
         false},
    };
    for (const Case& c : cases) {
        // Fresh inputs for each row, so nothing set by one row leaks into the next.
        MenuInputs in;
        in.pillVisible = c.pillVisible;
        in.hotkeys = c.hotkeys;
        in.hasMicrophone = c.microphone;
        in.speechModel = c.speech;
        in.activeTierInstalled = c.tierInstalled;
        in.tiers = tiersWithActive(c.tier);
        EXPECT_EQ(MenuModel::statusLine(in), c.line);
    }
}

// The limit is 48 characters as a reader sees them, not code units. 47 letters and the thumb with
// its skin tone are 51 UTF-16 units but 48 characters, so they stay whole; with 48 letters the
// thumb is the 49th and is dropped entirely.
TEST(MenuModel, RecentTitles) {
    const QString a48 = QString(48, u'a');
    struct Case {
        DictationEntry entry;
        QString title;
    } cases[] = {
        {entry(a48), a48},                                                  // exactly 48: whole
        {entry(a48 + u'b'), a48 + u"…"_s},                                  // 49: 48 and the ellipsis
        {entry(u"\n\n   Dear Sam,\nthanks  \n"_s), u"Dear Sam,\nthanks"_s}, // blank lines and spaces trimmed
        {entry(QString(47, u'a') + u"👍🏽"_s),
         QString(47, u'a') + u"👍🏽"_s},                      // one character, two code points
        {entry(QString(48, u'a') + u"👍🏽"_s), a48 + u"…"_s}, // never split
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuModel::recentTitle(c.entry), c.title);
    // The two texts differ here so that the title proves which was used: with showRaw set it comes
    // from the raw text.
    DictationEntry raw = entry(u"Polished text."_s, u"polished text um"_s);
    raw.showRaw = true;
    EXPECT_EQ(MenuModel::recentTitle(raw), u"polished text um"_s);
}

TEST(MenuModel, RecentSection) {
    MenuInputs in;
    // None yet: the disabled header and "Nothing yet", no way to the history.
    QStringList lines = dump(MenuModel::build(in));
    EXPECT_TRUE(lines.contains(u"Recent dictations [disabled]"_s));
    EXPECT_TRUE(lines.contains(u"Nothing yet [disabled]"_s));
    EXPECT_FALSE(lines.contains(u"See full history"_s));

    // Seven: the five newest, then the history.
    std::vector<DictationEntry> seven;
    for (int i = 1; i <= 7; ++i)
        seven.push_back(entry(u"Take "_s + QString::number(i)));
    // Raw text is shown for this entry alone, so its title and its tooltip can be told apart
    // further down.
    seven[0].showRaw = true;
    seven[0].raw = u"take one raw"_s;
    in.entries = seven;
    // The mark takes the place of the title: "Take 3" is expected as "Copied ✓", switched on, in
    // the same position.
    in.recentlyCopied = seven[2].id;
    // Kept in a variable because find returns a pointer into it, used until the end of the test.
    const auto menu = MenuModel::build(in);
    lines = dump(menu);
    const qsizetype header = lines.indexOf(u"Recent dictations [disabled]"_s);
    // Six lines are taken after the header, one more than the five entries. The sixth must be the
    // link to the history, which shows that "Take 6" was left out.
    EXPECT_EQ(lines.mid(header + 1, 6),
              (QStringList{u"take one raw (off)"_s, u"Take 2 (off)"_s, u"Copied ✓ (on)"_s, u"Take 4 (off)"_s,
                           u"Take 5 (off)"_s, u"See full history"_s}));
    const Item* first = find(menu, u"take one raw"_s);
    // A fatal check, since the lines below dereference the pointer.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->toolTip, u"Take 1"_s); // the polished text, in full
    EXPECT_EQ(first->entry, seven[0].id);
    EXPECT_EQ(first->action, Action::copyRecent);
}

TEST(MenuModel, StyleOverrideAndPillSwitch) {
    MenuInputs in;
    in.styleOverride = WritingStyle::excited;
    auto menu = MenuModel::build(in);
    // The mark is an optional, and an empty one does not equal false. This passes only if the item
    // can be checked and is off.
    EXPECT_EQ(find(menu, u"Automatic (by app)"_s)->checked, false);
    for (WritingStyle style : WritingStyles::allCases) {
        // The style's raw value doubles as its title in the menu, so it can be used for the
        // search.
        const Item* item = find(menu, WritingStyles::rawValue(style));
        EXPECT_EQ(item->checked, style == WritingStyle::excited);
        EXPECT_EQ(item->style, style);
    }
    // Two separate switches feed one title: "Hide pill" needs the pill to be on and not hidden at
    // rest. With either condition broken the item offers "Show pill".
    struct Case {
        bool visible, restHidden;
        const char16_t* title;
    } cases[] = {{true, false, u"Hide pill"}, {true, true, u"Show pill"}, {false, false, u"Show pill"}};
    for (const Case& c : cases) {
        in.pillVisible = c.visible;
        in.pillRestHidden = c.restHidden;
        menu = MenuModel::build(in);
        EXPECT_NE(find(menu, QString::fromUtf16(c.title)), nullptr) << c.visible << c.restHidden;
    }
}

// --- The controller ------------------------------------------------------------------------------------

class MenuBarControllerTest : public ::testing::Test {
protected:
    // Each callback writes its name and argument to calls, then changes the state. The record lets
    // a test check what was asked for and in what order, and the change lets the next model show
    // the result.
    void SetUp() override {
        EngineActions& actions = rig.state->actions();
        actions.copyText = [this](const QString& text) {
            calls << u"copyText:"_s + text;
            rig.state->showToast(u"Copied to clipboard"_s);
        };
        actions.setPillVisibility = [this](bool on) {
            calls << u"setPillVisibility:"_s + (on ? u"true"_s : u"false"_s);
            rig.state->setPillVisible(on);
        };
        actions.setPillRestHidden = [this](bool on) {
            calls << u"setPillRestHidden:"_s + (on ? u"true"_s : u"false"_s);
            rig.state->setPillRestHidden(on);
        };
    }

    // Newest first, as the history lists them.
    void addEntries(std::initializer_list<QString> texts) {
        // Walks the texts backwards so that the first one is made and added last. It then has the
        // latest date and stands at entries()[0].
        for (auto text = std::rbegin(texts); text != std::rend(texts); ++text)
            rig.state->sessions().add(entry(*text));
    }
    // Builds a new model at each call and keeps it in the fixture, so the returned reference stays
    // good until the next call. A test that needs an item for longer has to copy it.
    const Item& itemTitled(const QString& title) {
        menu = controller.model();
        const Item* item = find(menu, title);
        EXPECT_NE(item, nullptr) << title.toStdString();
        // GoogleTest's fatal checks can't be used in a function that returns a value, so a failed
        // search is reported and the test goes on with an empty item instead of a null pointer.
        static Item none;
        return item ? *item : none;
    }

    // Declared before the controller because the controller is built from its state and clock;
    // members are destroyed in reverse, so both outlive it.
    test::StateRig rig;
    QStringList calls;
    // The hotkeys report active throughout, so the start of the status line depends on the pill
    // and the microphone. The clock is the rig's, moved on by hand, so no test waits out the two
    // seconds.
    MenuBarController controller{*rig.state, [] { return HotkeyManager::Status::active; }, rig.clock};
    std::vector<Item> menu;
};

TEST_F(MenuBarControllerTest, TheStatusLineTellsOfWhatIsReallyThere) {
    // A new user's computer: the Flash tier is the active one but nothing is installed.
    const auto statusLine = [&] { return controller.model().front().title; };
    EXPECT_EQ(statusLine(), u"No microphone · No speech model"_s);
    controller.hasMicrophone = [] { return true; };
    SpeechModelStatus speech{SpeechModelStatus::Kind::downloading, 0.5, {}};
    // Captures the variable by reference, so the later assignment to speech reaches the controller
    // without setting the callback again.
    controller.speechModel = [&] { return speech; };
    EXPECT_EQ(statusLine(), u"Mic ready · Downloading speech model 50%"_s);
    // With the speech model no longer a problem, the second half falls through to the tier. It
    // reads "No model" although Flash is active, because the tier is not installed.
    speech = {};
    EXPECT_EQ(statusLine(), u"Mic ready · No model"_s);
}

TEST_F(MenuBarControllerTest, CopyingADictationMarksItForTwoSeconds) {
    // 60 characters are over the title's limit of 48, so copying the title by mistake would give a
    // different text.
    const QString longText = QString(60, u'x');
    addEntries({longText, u"second"_s});
    const auto& entries = rig.state->sessions().entries();
    // The ids are copied out because entries refers to the live history, from which one entry is
    // deleted later.
    const QUuid newest = entries[0].id, older = entries[1].id;
    // The full text, not the shortened title.
    controller.perform(itemTitled(MenuModel::recentTitle(entries[0])));
    EXPECT_EQ(calls, QStringList{u"copyText:"_s + longText});
    EXPECT_EQ(rig.state->toast(), u"Copied to clipboard"_s);
    EXPECT_EQ(itemTitled(u"Copied ✓"_s).entry, newest);
    EXPECT_EQ(itemTitled(u"Copied ✓"_s).checked, true);

    // Another copy within the two seconds moves the mark and starts the two seconds again.
    rig.clock.advance(std::chrono::milliseconds(1500));
    controller.perform(itemTitled(entries[1].polished));
    EXPECT_EQ(itemTitled(u"Copied ✓"_s).entry, older);
    // Now 3000 ms after the first copy but 1500 ms after the second. Had the first copy's two
    // seconds still been running, they would have cleared the mark at 2000 ms.
    rig.clock.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(controller.recentlyCopied(), older);
    // At 3500 ms the second copy's two seconds are up, and the entry gets its own title back.
    rig.clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(controller.recentlyCopied(), std::nullopt);
    EXPECT_EQ(itemTitled(u"second"_s).checked, false);

    // An entry deleted since the menu opened: nothing happens.
    calls.clear();
    // A copy, not a reference: it stands for an item in a menu that is still open while the
    // history changes beneath it.
    Item stale = itemTitled(u"second"_s);
    rig.state->sessions().deleteEntry(older);
    controller.perform(stale);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MenuBarControllerTest, ThePillSwitch) {
    // Hidden: turned on and shown at rest, both saved.
    rig.state->setPillVisible(false);
    controller.perform(itemTitled(u"Show pill"_s));
    // Both calls are expected, in this order. Turning the pill on alone would not be enough if it
    // were also hidden at rest.
    EXPECT_EQ(calls, (QStringList{u"setPillVisibility:true"_s, u"setPillRestHidden:false"_s}));
    // Shown: hidden at rest only, still on for dictating.
    calls.clear();
    controller.perform(itemTitled(u"Hide pill"_s));
    EXPECT_EQ(calls, QStringList{u"setPillRestHidden:true"_s});
    // The pill counts as visible while the item already offers "Show pill", since being hidden at
    // rest is a separate switch.
    EXPECT_TRUE(rig.state->pillVisible());
    EXPECT_NE(find(controller.model(), u"Show pill"_s), nullptr);
    // During the first-start flow: nothing.
    calls.clear();
    rig.state->setOnboardingActive(true);
    // The pill is still hidden at rest from the step before, which is why the item to look for is
    // "Show pill". It stays in the menu during the flow but performing it has no effect.
    controller.perform(itemTitled(u"Show pill"_s));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MenuBarControllerTest, WritingStyleWithAndWithoutTheStartUpsCallback) {
    // With onSelectStyle unset, the controller changes the override itself and shows the toast.
    controller.perform(itemTitled(u"Formal"_s));
    EXPECT_EQ(rig.state->activeStyleOverride(), WritingStyle::formal);
    EXPECT_EQ(rig.state->toast(), u"Writing style: Formal"_s);
    EXPECT_EQ(itemTitled(u"Formal"_s).checked, true);
    controller.perform(itemTitled(u"Automatic (by app)"_s));
    EXPECT_EQ(rig.state->activeStyleOverride(), std::nullopt);
    EXPECT_EQ(rig.state->toast(), u"Writing style: Automatic"_s);

    std::vector<std::optional<WritingStyle>> picked;
    controller.onSelectStyle = [&](std::optional<WritingStyle> s) { picked.push_back(s); };
    controller.perform(itemTitled(u"Casual"_s));
    controller.perform(itemTitled(u"Automatic (by app)"_s));
    // Picking "Automatic (by app)" does reach the callback, as an empty optional, so the receiver
    // must take that as a choice and not as the absence of one.
    EXPECT_EQ(picked, (std::vector<std::optional<WritingStyle>>{WritingStyle::casual, std::nullopt}));
    EXPECT_EQ(rig.state->activeStyleOverride(), std::nullopt);
}

TEST_F(MenuBarControllerTest, OpenEntriesUseTheCallbacksOrShowTheMainWindowThemselves) {
    QStringList opened;
    // Moves to the home pane on purpose: if the controller chose the history before calling this,
    // the pane would end up as home.
    controller.onOpenApp = [&] {
        opened << u"app"_s;
        rig.state->setPane(Pane::home);
    };
    controller.onOpenSettings = [&] { opened << u"settings"_s; };
    controller.onOpenUpdates = [&] { opened << u"updates"_s; };
    // The history link is listed only when there is an entry, so one is needed before it can be
    // searched for.
    addEntries({u"one"_s});
    controller.perform(itemTitled(u"See full history"_s));
    EXPECT_EQ(rig.state->pane(), Pane::history); // set after the open callback showed home
    controller.perform(itemTitled(u"Settings…"_s));
    controller.perform(itemTitled(u"Open quorvel"_s));
    // The first "app" comes from "See full history", which opens the window through the same
    // callback as "Open quorvel".
    EXPECT_EQ(opened, (QStringList{u"app"_s, u"settings"_s, u"app"_s}));

    // Without callbacks the controller raises the main window itself, not the first window there is.
    MenuBarController bare(*rig.state, {}, rig.clock);
    PaneViews views;
    QWidget other;
    other.setWindowTitle(u"Send feedback"_s);
    // Shown before the main window exists, so a controller that simply took the first window would
    // raise this one. The main window has not been shown yet when the item is performed.
    other.show();
    MainWindow window(*rig.state, views, nullptr);
    bare.perform(itemTitled(u"Settings…"_s));
    EXPECT_EQ(rig.state->pane(), Pane::advanced);
    EXPECT_TRUE(window.isVisible());
    // The window system activates windows asynchronously, so the test waits for it instead of
    // checking at once.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST_F(MenuBarControllerTest, TheQtMenuFollowsTheModel) {
    addEntries({u"Tom & Jerry"_s});
    rig.state->setActiveStyleOverride(WritingStyle::general);
    QMenu qmenu;
    controller.rebuild(qmenu);
    controller.rebuild(qmenu); // rebuilt on every opening, never growing
    QStringList titles;
    for (QAction* action : qmenu.actions())
        titles << (action->isSeparator() ? u"-"_s : action->text());
    // The whole menu above has 17 entries at its top level. Here the two update items are absent
    // and there is one dictation instead of two, which leaves 14.
    EXPECT_EQ(titles.size(), 14);
    EXPECT_TRUE(titles.contains(u"Tom && Jerry"_s)); // shown as "Tom & Jerry", no mnemonic
    // The search goes through all descendants, so a submenu left behind by the first rebuild would
    // make this 2.
    EXPECT_EQ(qmenu.findChildren<QMenu*>().size(), 1);
    // Positions count separators: the status line is 0, a separator is 1 and "Writing style" is 2.
    // In the submenu "Automatic (by app)" is 0, a separator is 1 and "General" is 2.
    QMenu* styles = qmenu.actions()[2]->menu();
    ASSERT_NE(styles, nullptr);
    EXPECT_TRUE(styles->actions()[2]->isChecked());
    EXPECT_FALSE(styles->actions()[0]->isChecked());
    EXPECT_FALSE(qmenu.actions()[0]->isEnabled());

    int quits = 0;
    // Set after the menu was built, so the action has to look up the callback when it is triggered
    // and not when it is created.
    controller.onQuit = [&] { ++quits; };
    QAction* quit = qmenu.actions().back();
    EXPECT_EQ(quit->shortcut(), QKeySequence(u"Ctrl+Q"_s));
    quit->trigger();
    EXPECT_EQ(quits, 1);
}

} // namespace
} // namespace quorvel
