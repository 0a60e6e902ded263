// What a screen reader reads of the running application (scripts/run-app on a private X desktop with a
// tray host and the accessibility bus, a private sound server, the runtimes' tiny fixture models, one
// dictation in the history): every pane, opened from the sidebar as a person opens it, is read over the
// accessibility bus, all it holds and every other window of the program with it. No object is read by
// an icon's name in the kit's set, nor by any other bare camelCase identifier: an icon is passed over
// where the control around it carries the name, and everything else says what it is in words.
#include "AccessibleTree.h"
#include "RunningApp.h"
#include "quorvel/core/state/StateEnums.h"
#include "quorvel/core/stores/SessionStore.h"
#include "quorvel/kit/Icons.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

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
    const std::optional<test::Tray> tray = test::Tray::of(app);
    ASSERT_TRUE(tray);
    ASSERT_TRUE(tray->openMainWindow());

    AccessibleTree screen;
    ASSERT_TRUE(screen.isConnected());
    const QString program = u"quorvel"_s;
    QStringList iconNames;
    for (const QVIcon icon : QVIcons::allCases)
        iconNames << QVIcons::name(icon);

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
        QStringList codeNames;
        for (const AccessibleTree::Node& node : nodes)
            if (iconNames.contains(node.name) || isCamelCaseIdentifier(node.name)) codeNames << node.name;
        EXPECT_TRUE(codeNames.isEmpty())
            << title.toStdString() << " reads " << codeNames.join(u", "_s).toStdString();
    }
}

} // namespace
} // namespace quorvel
