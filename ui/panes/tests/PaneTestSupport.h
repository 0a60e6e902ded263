// What the pane tests share: an action table that writes down every call the panes make, a pane on a
// stage at the page column's width, and the settings as the file on disk holds them.
#pragma once

#include "CoreTestSupport.h"
#include "KitTestSupport.h"
#include "ShellTestSupport.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <nlohmann/json.hpp>

namespace quorvel::test {

using namespace Qt::StringLiterals;

// The demonstration table with every settings slot replaced by one that writes "name(argument)".
struct ActionLog {
    QStringList calls;

    void install(AppState& state) {
        EngineActions a = EngineActions::mock(state, nullptr);
        auto text = [this](const char* name) {
            return [this, name](const auto& value) {
                calls << QString::fromUtf8(name) + u'(' + QVariant::fromValue(value).toString() + u')';
            };
        };
        a.setPushToTalkKey = text("setPushToTalkKey");
        a.setLockKey = text("setLockKey");
        a.setMicrophone = text("setMicrophone");
        a.setAppLanguage = text("setAppLanguage");
        a.setLockEnabled = text("setLockEnabled");
        a.setPillVisibility = text("setPillVisibility");
        a.setSounds = text("setSounds");
        a.setLowerMusic = text("setLowerMusic");
        a.setLaunchAtLogin = text("setLaunchAtLogin");
        a.setShowDockIcon = text("setShowDockIcon");
        a.setInsertMethod = [this](InsertMethod m) {
            calls << u"setInsertMethod("_s + InsertMethods::rawValue(m) + u')';
        };
        a.deleteAllData = [this] { calls << u"deleteAllData()"_s; };
        state.setActions(std::move(a));
    }
    QStringList take() { return std::exchange(calls, {}); }
};

// What a switch of a pane must do, each time it is clicked: flip its setting, write it to the settings
// file, and make the action's call with the new value, once (no call where `action` is empty).
struct SwitchCase {
    const char* label; // the row's label, which names the switch
    const char* key;
    const char* action;
    bool (AppState::*read)() const;
};
inline void checkSwitch(const SwitchCase& c, const StateRig& rig, ActionLog& actions, QWidget& pane);

// The settings file as written, read afresh.
inline nlohmann::json settingsOnDisk(const StateRig& rig) {
    return nlohmann::json::parse(readAll(rig.folder.path() + u"/config/settings.json"_s).toStdString(),
                                 nullptr, false);
}

inline void checkSwitch(const SwitchCase& c, const StateRig& rig, ActionLog& actions, QWidget& pane) {
    SCOPED_TRACE(c.label);
    QAbstractButton* toggle = nullptr;
    for (auto* b : pane.findChildren<QAbstractButton*>())
        if (b->accessibleName() == QString::fromUtf8(c.label) && b->isCheckable()) toggle = b;
    ASSERT_NE(toggle, nullptr);
    for (int round = 0; round < 2; ++round) {
        const bool was = (*rig.state.*c.read)();
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        EXPECT_EQ((*rig.state.*c.read)(), !was);
        EXPECT_EQ(toggle->isChecked(), !was);
        EXPECT_EQ(settingsOnDisk(rig).value(c.key, was), !was);
        const QString call = QString::fromUtf8(c.action) + (!was ? u"(true)"_s : u"(false)"_s);
        EXPECT_EQ(actions.take(), *c.action ? QStringList{call} : QStringList());
    }
}

// The width a pane gets in the main window's page column.
inline constexpr int paneWidth = 780;

// Lays the pane out at `width`, as tall as it asks to be for it.
inline void layOut(Stage& stage, int width = paneWidth) {
    QWidget& pane = stage.widget();
    stage.layout(QSize(width, 100));
    const int height = pane.hasHeightForWidth() ? pane.heightForWidth(width) : pane.sizeHint().height();
    stage.layout(QSize(width, std::max(height, pane.minimumSizeHint().height())));
}

// Renders at ratios 1 and 2 and keeps both as screenshots `name`@1x / @2x; the ratio-2 picture.
inline QImage keepBoth(Stage& stage, const QString& name) {
    settle();
    keepScreenshot(stage.render(1), name + u"@1x"_s);
    const QImage twice = stage.render(2);
    keepScreenshot(twice, name + u"@2x"_s);
    return twice;
}

// The child whose accessible name is `name` (as a screen reader finds it); null when none.
template <class T = QWidget> T* named(QWidget& root, const QString& name) {
    for (T* w : root.findChildren<T*>())
        if (w->accessibleName() == name) return w;
    return nullptr;
}

inline void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A widget's rectangle in `root`'s coordinates.
inline QRect frameIn(const QWidget& root, const QWidget& widget) {
    return QRect(widget.mapTo(&root, QPoint(0, 0)), widget.size());
}

} // namespace quorvel::test
