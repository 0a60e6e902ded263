// What the pane tests share: a pane on the page as the main window shows it (716 wide on the
// card-coloured page), rendered at one and two device pixels per logical pixel and kept under
// build/screenshots for people to look at; an action table that writes down every call a pane makes;
// the settings as the file on disk holds them; and widgets found as a screen reader finds them.
#pragma once

#include "CoreTestSupport.h"
#include "KitTestSupport.h"
#include "ShellTestSupport.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

namespace quorvel::test {

using namespace Qt::StringLiterals;

// The page column's width inside the main window: 780 at most, less 32 on each side.
inline constexpr int paneWidth = 716;

class PaneStage {
public:
    static constexpr int margin = 16;

    explicit PaneStage(QWidget* pane) : stage_(std::make_unique<Stage>(pane, margin, Theme::card)) {
        relayout();
    }

    QWidget& pane() { return stage_->widget(); }
    Stage& stage() { return *stage_; }
    // The pane's top-left corner in the rendered image's logical coordinates.
    QPoint origin() const { return stage_->origin(); }

    // Lays the pane out again at `width` and the height it asks for there, once its animations settle.
    void relayout(int width = paneWidth) {
        width_ = width;
        layoutNow();
        settle();
        layoutNow(); // at the heights the pane settled on
    }
    // The same at this moment of its animations (a frame in the middle of one).
    void fit() {
        QApplication::sendPostedEvents();
        layoutNow();
    }

    // Both ratios kept as pane-<name>@1x.png and pane-<name>@2x.png; the one at `ratio` is returned.
    QImage shot(const QString& name, int ratio = 1) {
        relayout(width_);
        const QImage one = stage_->render(1);
        const QImage two = stage_->render(2);
        keepScreenshot(one, u"pane-"_s + name + u"@1x"_s);
        keepScreenshot(two, u"pane-"_s + name + u"@2x"_s);
        return ratio == 2 ? two : one;
    }

    // Where a widget of the pane lies, in the rendered image's logical coordinates.
    QRect placeOf(const QWidget* widget) {
        return {widget->mapTo(&stage_->host(), QPoint(0, 0)), widget->size()};
    }

private:
    void layoutNow() {
        for (int i = 0; i < 3; ++i) {
            QWidget& p = pane();
            p.ensurePolished();
            const int h = p.hasHeightForWidth() ? p.heightForWidth(width_) : p.sizeHint().height();
            stage_->layout(QSize(width_, std::max(h, p.minimumSizeHint().height())));
        }
    }

    std::unique_ptr<Stage> stage_;
    int width_ = paneWidth;
};

// The first visible widget below `root` with that accessible name, else the first visible label that
// shows that text (a row's label names its switch too), else none.
template <class W = QWidget> W* named(QWidget& root, const QString& name) {
    const QList<W*> widgets = root.findChildren<W*>();
    for (W* widget : widgets)
        if (widget->accessibleName() == name && widget->isVisibleTo(&root)) return widget;
    for (W* widget : widgets)
        if (const auto* label = qobject_cast<const QLabel*>(widget);
            label && label->text() == name && widget->isVisibleTo(&root))
            return widget;
    return nullptr;
}

inline void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    QApplication::sendPostedEvents();
}

// The arguments of the slots, as the log writes them.
inline QString argumentText(const QString& s) {
    return s;
}
inline QString argumentText(bool on) {
    return on ? u"true"_s : u"false"_s;
}
inline QString argumentText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces);
}
inline QString argumentText(InsertMethod m) {
    return InsertMethods::rawValue(m);
}
inline QString argumentText(WritingStyle s) {
    return WritingStyles::rawValue(s);
}
inline QString argumentText(AppCategory c) {
    return AppCategories::rawValue(c);
}
inline QString argumentText(const std::optional<WritingStyle>& s) {
    return s ? argumentText(*s) : u"default"_s;
}

// The demonstration table whose slots for the panes write "name(argument, ...)" for every call. The
// style slots then act as the demonstration table does; the others only write.
struct ActionLog {
    QStringList calls;

    void install(AppState& state) {
        EngineActions a = EngineActions::mock(state, nullptr);
        const auto write = [this](const char* name) {
            return [this, name](const auto&... arguments) {
                calls << QString::fromUtf8(name) + u'(' +
                             QStringList{argumentText(arguments)...}.join(u", "_s) + u')';
            };
        };
        const auto writeThen = [write](const char* name, auto demonstration) {
            return [note = write(name), demonstration](const auto&... arguments) {
                note(arguments...);
                demonstration(arguments...);
            };
        };
        a.setPushToTalkKey = write("setPushToTalkKey");
        a.setLockKey = write("setLockKey");
        a.setMicrophone = write("setMicrophone");
        a.setAppLanguage = write("setAppLanguage");
        a.setLockEnabled = write("setLockEnabled");
        a.setPillVisibility = write("setPillVisibility");
        a.setSounds = write("setSounds");
        a.setLowerMusic = write("setLowerMusic");
        a.setLaunchAtLogin = write("setLaunchAtLogin");
        a.setShowDockIcon = write("setShowDockIcon");
        a.setInsertMethod = write("setInsertMethod");
        a.deleteAllData = write("deleteAllData");
        a.addVocabulary = write("addVocabulary");
        a.removeVocabulary = write("removeVocabulary");
        a.starVocabulary = write("starVocabulary");
        a.setPolishEnabled = write("setPolishEnabled");
        a.makePolishModelActive = write("makePolishModelActive");
        a.setDefaultStyle = writeThen("setDefaultStyle", a.setDefaultStyle);
        a.setCategoryStyle = writeThen("setCategoryStyle", a.setCategoryStyle);
        state.setActions(std::move(a));
    }
    QStringList take() { return std::exchange(calls, {}); }
    qsizetype count(const QString& call) const { return calls.count(call); }
};

// The settings file as written, read afresh.
inline nlohmann::json settingsOnDisk(const StateRig& rig) {
    return nlohmann::json::parse(readAll(rig.folder.path() + u"/config/settings.json"_s).toStdString(),
                                 nullptr, false);
}

// What a switch of a pane must do, each time it is clicked: flip its setting, write it to the settings
// file, and make the action's call with the new value, once (no call where `action` is empty).
struct SwitchCase {
    const char* label; // the row's label, which names the switch
    const char* key;
    const char* action;
    bool (AppState::*read)() const;
};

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

} // namespace quorvel::test
