// What a screen reader reads of the running application (scripts/run-app on a private X desktop with a
// tray host and the accessibility bus, a private sound server, the runtimes' tiny fixture models, one
// dictation in the history): the pill's undo offer, brought by a take cancelled with Escape, and every
// pane, opened from the sidebar as a person opens it, are read over the accessibility bus, all they hold
// and every other window of the program with them. No object is read by an icon's name in the kit's set,
// nor by any other bare camelCase identifier: an icon is passed over where the control around it carries
// the name, and everything else says what it is in words. Nor is anything the offer or a pane shows read
// by a mark alone ("✕" would be read "multiplication sign", a chip's "▾" by its triangle's name), and none
// of the controls they show goes without a name.
#include "AccessibleTree.h"
#include "RunningApp.h"
#include "quorvel/core/state/StateEnums.h"
#include "quorvel/core/stores/SessionStore.h"
#include "quorvel/kit/Icons.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::AccessibleTree;
using test::RunningApp;
using test::waitFor;
using test::xdotool;

// A name that reads as code: lower case first, then words joined by capitals ("dropTray").
bool isCamelCaseIdentifier(const QString& name) {
    static const QRegularExpression identifier(u"^[a-z][a-z0-9]*([A-Z][a-z0-9]*)+$"_s);
    return identifier.match(name).hasMatch();
}

// A name of marks alone, without a letter or digit ("✕", "↩"): read out as the marks' own names.
bool isMarksOnly(const QString& name) {
    return !name.isEmpty() &&
           std::none_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Roles of what a person operates, in AT-SPI's numbers: push and toggle button, check box, radio
// button, combo box, link, menu item, slider, spin button, entry, page tab. Each needs a name.
constexpr quint32 controlRoles[] = {43, 62, 7, 44, 11, 88, 35, 51, 52, 79, 37};

// The names of `nodes` that read as code: an icon's name in the kit's set (but for `words`, shown on
// screen as words) or any other bare camelCase identifier.
QStringList readAsCode(const std::vector<AccessibleTree::Node>& nodes, const QStringList& words = {}) {
    static const QStringList iconNames = [] {
        QStringList names;
        for (const QVIcon icon : QVIcons::allCases)
            names << QVIcons::name(icon);
        return names;
    }();
    QStringList wrong;
    for (const AccessibleTree::Node& node : nodes)
        if ((iconNames.contains(node.name) && !words.contains(node.name)) || isCamelCaseIdentifier(node.name))
            wrong << node.name;
    return wrong;
}

// The showing objects of `nodes` read by marks alone, and the controls read not at all (by their role).
QStringList readAsMarksOrNothing(const std::vector<AccessibleTree::Node>& nodes) {
    QStringList wrong;
    for (const AccessibleTree::Node& node : nodes) {
        if (!node.showing) continue;
        if (isMarksOnly(node.name))
            wrong << node.name;
        else if (node.name.isEmpty() && std::ranges::find(controlRoles, node.role) != std::end(controlRoles))
            wrong << u"a nameless control (role %1)"_s.arg(node.role);
    }
    return wrong;
}

// A take cancelled as a user cancels one: Escape pressed while the push-to-talk key is held, once the
// application records. The pill then offers to undo it for 3 s.
bool cancelTake(test::PulseTestSession& sound, RunningApp& app) {
    if (!xdotool({u"keydown"_s, u"Control_R"_s})) return false;
    const bool cancelled =
        waitFor([&] { return test::recordsMicrophone(sound, app); }) && xdotool({u"key"_s, u"Escape"_s});
    return xdotool({u"keyup"_s, u"Control_R"_s}) && cancelled;
}

// What shows once `pane` is on the page: its header's title (not the sidebar's button of the same
// name); Home's header greets by the hour, so its range control stands for it.
QString markOf(Pane pane) {
    return pane == Pane::home ? u"Show dictations of"_s : Panes::title(pane);
}

TEST(AppSpokenNamesTest, EveryPaneReadsItsIconsInWordsOrNotAtAll) {
    test::TakeDesktop desktop;
    ASSERT_TRUE(desktop.start());
    // A dictation of today, so that Home and History show a row with its buttons.
    const QString history = ModelPaths::appSupport() + u"/history"_s;
    DictationEntry entry;
    entry.id = QUuid::createUuid();
    entry.date = QDateTime::currentDateTime();
    entry.durationSec = 3;
    entry.polished = u"Send the report by Friday."_s;
    entry.raw = u"send the report by friday"_s;
    {
        SessionStore store(history + u"/sessions.json"_s, history + u"/keystrokes.json"_s);
        store.add(entry);
        store.flush();
    }

    RunningApp app;
    ASSERT_TRUE(app.logged("start-up: done")) << app.log().constData();
    AccessibleTree screen;
    ASSERT_TRUE(screen.isConnected());
    const QString program = u"quorvel"_s;

    // The undo offer, before any window opens, so that the walk is short. It lasts 3 s: a walk that
    // outlasted it is done again on the next cancelled take.
    const QString offerMark = u"canceled"_s;
    std::vector<AccessibleTree::Node> offer;
    for (int take = 0; take < 5 && offer.empty(); ++take) {
        ASSERT_TRUE(cancelTake(*desktop.sound, app)) << app.log().constData();
        ASSERT_TRUE(waitFor([&] { return screen.find(program, offerMark).has_value(); }))
            << "the undo offer never showed";
        std::vector<AccessibleTree::Node> nodes = screen.nodesOf(program);
        // Still there, so that nothing of it went during the walk; what the pill shows of it.
        if (screen.find(program, offerMark))
            std::ranges::copy_if(nodes, std::back_inserter(offer),
                                 [](const AccessibleTree::Node& node) { return node.showing; });
        ASSERT_TRUE(waitFor([&] { return !screen.find(program, offerMark); })) << "the undo offer stayed";
    }
    ASSERT_FALSE(offer.empty()) << "no walk of the undo offer ended before the offer did";
    ASSERT_TRUE(std::any_of(offer.begin(), offer.end(), [](const AccessibleTree::Node& node) {
        return node.showing && node.name == u"undo"_s && node.role == AccessibleTree::rolePushButton;
    }));
    // Its chip shows the word "undo", also the name of an icon in the set.
    const QStringList offerMisread = readAsCode(offer, {u"undo"_s}) + readAsMarksOrNothing(offer);
    EXPECT_TRUE(offerMisread.isEmpty())
        << "the undo offer reads " << offerMisread.join(u", "_s).toStdString();

    const std::optional<test::Tray> tray = test::Tray::of(app);
    ASSERT_TRUE(tray);
    ASSERT_TRUE(tray->openMainWindow());

    for (const Pane pane : Panes::allCases) {
        const QString title = Panes::title(pane);
        std::optional<AccessibleTree::Node> item;
        const auto itemShows = [&] {
            return (item = screen.find(program, title, AccessibleTree::rolePushButton)).has_value();
        };
        ASSERT_TRUE(waitFor(itemShows)) << "the sidebar's " << title.toStdString();
        const QPoint at = item->extents.center();
        ASSERT_TRUE(xdotool({u"mousemove"_s, u"--sync"_s, QString::number(at.x()), QString::number(at.y())}));
        ASSERT_TRUE(xdotool({u"click"_s, u"1"_s}));
        std::vector<AccessibleTree::Node> nodes;
        const auto paneShows = [&] {
            nodes = screen.nodesOf(program);
            return std::any_of(nodes.begin(), nodes.end(), [&](const AccessibleTree::Node& node) {
                return node.showing && node.name == markOf(pane) &&
                       node.role != AccessibleTree::rolePushButton;
            });
        };
        ASSERT_TRUE(waitFor(paneShows)) << title.toStdString() << " never showed";
        const QStringList wrong = readAsCode(nodes) + readAsMarksOrNothing(nodes);
        EXPECT_TRUE(wrong.isEmpty()) << title.toStdString() << " reads " << wrong.join(u", "_s).toStdString();
    }
}

} // namespace
} // namespace quorvel
