// Coming back to the application (its own X desktop with a window manager and a terminal to leave it
// for): the permissions are read again as it becomes active, and the tray's status line and the
// first-start flow's permission rows show the answer at once, before any poll could have.
#include "DesktopWindows.h"
#include "FakeKeyEventSource.h"
#include "quorvel/app/AppDelegate.h"
#include "quorvel/core/desktop/PermissionsMonitor.h"
#include "quorvel/core/onboarding/OnboardingModel.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/onboarding/OnboardingWindowController.h"
#include "quorvel/shell/MenuBarController.h"
#include "quorvel/shell/MenuModel.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// The flow's row for a permission shows its "On" badge once granted.
bool rowShowsGranted(QWidget& flow, Permission permission) {
    auto* row = flow.findChild<QWidget*>(u"permission-"_s + Permissions::rawValue(permission));
    if (!row) return false;
    for (QWidget* child : row->findChildren<QWidget*>())
        if (child->accessibleName() == u"On"_s) return child->isVisibleTo(row);
    return false;
}

TEST(ApplicationActivationTest, ComingBackReadsThePermissionsAtOnceForTheTrayAndTheFirstStartFlow) {
    // The desktop's answers, behind the probe: they change here while the user is in another window.
    // Accessibility is missing throughout, so the flow stays on its permissions step.
    static test::FakePermissionProbe probe;
    probe.missing = {Permission::accessibility};
    PermissionsMonitor::setSharedProbe(&probe);
    PermissionsMonitor& monitor = PermissionsMonitor::shared();

    // Connected before the application's own handler, so it runs first: the microphone goes away at
    // the last moment before the application learns it is active, when no poll can have seen it yet.
    QObject context;
    bool armed = false;
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, &context,
                     [&](Qt::ApplicationState state) {
                         if (state != Qt::ApplicationActive || !armed) return;
                         armed = false;
                         probe.missing.insert(Permission::microphone);
                     });

    AppState& state = AppState::shared();
    AppDelegate delegate(state);
    delegate.launch();
    ASSERT_EQ(&delegate.services()->permissions(), &monitor);
    OnboardingWindowController& onboarding = *delegate.onboarding();
    ASSERT_TRUE(onboarding.isActive()) << "a first start";
    onboarding.model()->advance();
    ASSERT_EQ(onboarding.model()->step(), OnboardingStep::permissions);
    QWidget& flow = *onboarding.loadedWindow();
    MenuBarController& tray = *delegate.menuBar();
    ASSERT_TRUE(test::waitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    ASSERT_TRUE(rowShowsGranted(flow, Permission::microphone));
    ASSERT_FALSE(rowShowsGranted(flow, Permission::accessibility));
    const QString before = MenuModel::statusLine(tray.inputs());
    ASSERT_FALSE(before.startsWith(u"No microphone"_s)) << before.toStdString();

    // What the application shows as it becomes active, after its own handler has run.
    std::optional<QString> statusAtActivation;
    std::optional<bool> micRowAtActivation;
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, &context,
                     [&](Qt::ApplicationState s) {
                         if (s != Qt::ApplicationActive || statusAtActivation) return;
                         statusAtActivation = MenuModel::statusLine(tray.inputs());
                         micRowAtActivation = rowShowsGranted(flow, Permission::microphone);
                     });

    // Off to a terminal, and back to the flow's window as a person clicks it.
    QProcess terminal;
    terminal.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    terminal.start(u"xterm"_s, {u"-T"_s, u"Terminal"_s});
    std::optional<test::Window> away;
    ASSERT_TRUE(test::waitFor([&] { return (away = test::windowNamed(u"Terminal"_s)).has_value(); }));
    ASSERT_TRUE(test::xdotool({u"windowactivate"_s, u"--sync"_s, away->id}));
    ASSERT_TRUE(test::waitFor([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }));
    armed = true;
    ASSERT_TRUE(test::xdotool({u"windowactivate"_s, u"--sync"_s, QString::number(flow.winId())}));
    ASSERT_TRUE(test::waitFor([&] { return statusAtActivation.has_value(); }));

    EXPECT_FALSE(armed);
    EXPECT_TRUE(statusAtActivation->startsWith(u"No microphone"_s)) << statusAtActivation->toStdString();
    EXPECT_EQ(micRowAtActivation, false);
    EXPECT_TRUE(monitor.missingPermissions().contains(Permission::microphone));

    terminal.kill();
    terminal.waitForFinished();
}

} // namespace
} // namespace quorvel
