// The Vocabulary pane: the user's words in their stored order, a field to add one, a star that moves a
// word to the top (or unstars it in place) and a remove button that asks first. Every change is
// written to the vocabulary store, then the action table is told (the application rebuilds the text
// pipeline from the words). Words are shown as typed, never as markup.
#pragma once

#include "quorvel/core/stores/VocabStore.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/KitButton.h"

#include <QPainterPath>
#include <QWidget>

#include <optional>

namespace quorvel {

class AppState;
class QVTextField;
class RowStack;

// A five-pointed star filling `rect`'s smaller side, its first point straight up, the inner points at
// 0.42 of the outer radius.
QPainterPath starPath(const QRectF& rect);

// The star button: gold and filled when on, an ink outline at 0.45 (0.85 under the pointer) when off;
// under the pointer it grows to 1.12. Both changes move on the panes' overshooting curve over 0.15 s.
class VStar : public KitButton {
    Q_OBJECT
public:
    explicit VStar(bool on, QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    void setOn(bool on);
    qreal starOpacity() const;
    qreal starScale() const;
    QSize sizeHint() const override { return {21, 21}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void stateChanged() override;
    void applyAnimation() override;
    bool isAnimating() const override { return hover_.isRunning() || shownOn_.isRunning(); }
    qreal focusRingRadius() const override { return 6; }

private:
    bool on_;
    Animated<double> hover_{0};
    Animated<double> shownOn_; // 1: the on look (gold, opaque)
};

class VocabularyView : public QWidget {
    Q_OBJECT
public:
    VocabularyView(AppState& state, VocabStore& store, QWidget* parent = nullptr);

    QVTextField* field() const { return field_; }
    RowStack* list() const { return list_; }
    static QString emptyText();

private:
    void add();
    void toggleStar(const VocabRow& row);
    void requestDelete(const VocabRow& row);
    void rebuild();
    QWidget* emptyNote();

    AppState& state_;
    VocabStore& store_;
    RowStack* list_;
    QVTextField* field_;
    // Set while the pane changes the list itself: the rows move along it.
    std::optional<Motion> editing_;
};

} // namespace quorvel
