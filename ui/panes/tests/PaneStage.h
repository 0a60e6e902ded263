// A pane on the page as the main window shows it (716 wide on the card-coloured page), rendered at one
// and two device pixels per logical pixel and kept under build/screenshots for people to look at; an
// action table that counts what the pane asks of it; and widgets found as a screen reader finds them.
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

#include <map>
#include <memory>

namespace quorvel::test {

using namespace Qt::StringLiterals;

// The page column's width inside the main window: 780 at most, less 32 on each side.
inline constexpr int paneWidth = 716;

class PaneStage {
public:
    explicit PaneStage(QWidget* pane) : stage_(std::make_unique<Stage>(pane, 16, Theme::card)) { relayout(); }

    QWidget& pane() { return stage_->widget(); }
    Stage& stage() { return *stage_; }

    // Lays the pane out again at the page's width and the height it asks for there.
    void relayout() {
        for (int i = 0; i < 3; ++i) {
            QWidget& p = pane();
            p.ensurePolished();
            const int h = p.hasHeightForWidth() ? p.heightForWidth(paneWidth) : p.sizeHint().height();
            stage_->layout(QSize(paneWidth, std::max(h, p.minimumSizeHint().height())));
        }
        settle();
    }

    // Both ratios kept as <name>@1x.png and <name>@2x.png; the first is returned.
    QImage shot(const QString& name) {
        relayout();
        const QImage one = stage_->render(1);
        keepScreenshot(one, u"pane-"_s + name + u"@1x"_s);
        keepScreenshot(stage_->render(2), u"pane-"_s + name + u"@2x"_s);
        return one;
    }

    // Where a widget of the pane lies, in the rendered image's logical coordinates.
    QRect placeOf(const QWidget* widget) {
        return {widget->mapTo(&stage_->host(), QPoint(0, 0)), widget->size()};
    }

private:
    std::unique_ptr<Stage> stage_;
};

// The first visible widget below `root` with that accessible name (a label: that text), else none.
template <class W = QWidget> W* named(QWidget& root, const QString& name) {
    for (W* widget : root.findChildren<W*>()) {
        const auto* label = qobject_cast<const QLabel*>(widget);
        if ((widget->accessibleName() == name || (label && label->text() == name)) &&
            widget->isVisibleTo(&root))
            return widget;
    }
    return nullptr;
}

inline void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    QApplication::sendPostedEvents();
}

// The slots a pane calls, counted by name ("addVocabulary <word>", ...), on top of the demonstration
// table.
struct ActionLog {
    std::vector<QString> calls;
    int count(const QString& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
};

inline EngineActions recordingActions(AppState& state, ActionLog& log) {
    EngineActions a = EngineActions::mock(state, nullptr);
    a.addVocabulary = [&log](const QString& word) { log.calls.push_back(u"addVocabulary "_s + word); };
    a.removeVocabulary = [&log](const QUuid& id) {
        log.calls.push_back(u"removeVocabulary "_s + id.toString(QUuid::WithoutBraces));
    };
    a.starVocabulary = [&log](const QUuid& id) {
        log.calls.push_back(u"starVocabulary "_s + id.toString(QUuid::WithoutBraces));
    };
    a.setDefaultStyle = [&log, mock = a.setDefaultStyle](WritingStyle style) {
        log.calls.push_back(u"setDefaultStyle "_s + WritingStyles::rawValue(style));
        mock(style);
    };
    a.setCategoryStyle = [&log, mock = a.setCategoryStyle](AppCategory category,
                                                           std::optional<WritingStyle> style) {
        log.calls.push_back(u"setCategoryStyle "_s + AppCategories::rawValue(category) + u' ' +
                            (style ? WritingStyles::rawValue(*style) : u"default"_s));
        mock(category, style);
    };
    a.setPolishEnabled = [&log](bool on) {
        log.calls.push_back(on ? u"setPolishEnabled on"_s : u"setPolishEnabled off"_s);
    };
    a.makePolishModelActive = [&log](const QString& tier) {
        log.calls.push_back(u"makePolishModelActive "_s + tier);
    };
    return a;
}

} // namespace quorvel::test
