// The Style pane: the default writing style, shown as a sticky note holding a sentence written in it
// and chosen from one card per style. A click makes that style the default (saved at once) and tells
// the action table; the note and the selected card follow the setting whoever changes it.
#pragma once

#include "quorvel/core/state/StateEnums.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/KitButton.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace quorvel {

class AppState;
class PaneText;

// The sticky note: a yellow bar over a pale yellow note holding the sample sentence and a blue caret,
// outlined in ink with an ink hard shadow. A new style cross-fades the old sentence into the new one.
class StyleNotesVignette : public QWidget {
    Q_OBJECT
public:
    explicit StyleNotesVignette(WritingStyle style, QWidget* parent = nullptr);
    // The new sentence cross-fades in and the note grows or shrinks to it, both with `hover`.
    void setStyle(WritingStyle style);
    WritingStyle style() const { return style_; }
    // The sentence shown (the new one while fading).
    QString sentence() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr qreal barHeight = 16, notePad = 20, noteMinHeight = 104, radius = 12, shadow = 4,
                           below = 24;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PaneText* sentenceText(WritingStyle style);
    QRectF textRect(int width) const;
    // The note below its bar: as tall as the sentence needs, 104 at least.
    qreal noteHeightOf(const PaneText& text, int width) const;
    qreal noteHeight(int width) const;
    void placeTexts();
    void fade();

    WritingStyle style_;
    PaneText* current_;
    PaneText* leaving_ = nullptr;
    Animated<double> fade_{1};
    // The note's height while it changes size: from the old sentence's to the new one's, at the width
    // the note had when the style changed.
    Animated<double> noteHeight_{0};
    int noteHeightWidth_ = -1;
    qreal leavingFrom_ = 1; // the leaving sentence's opacity when it began to leave
    Animator* animator_;
};

// One style's card: its title over its blurb (two lines at most). Selected, it is filled with `alt`,
// outlined in ink with a light hard shadow and marked with a check; otherwise it takes `alt` at 0.55
// under the pointer. The hover tint comes and goes with `hover`; a change of selection made with a
// motion moves fill, outline, shadow and check along it together, else it shows at once.
class StyleBlurbCard : public KitButton {
    Q_OBJECT
public:
    StyleBlurbCard(const QString& title, const QString& blurb, QWidget* parent = nullptr);
    void setSelected(bool selected, std::optional<Motion> motion = std::nullopt);
    bool isSelected() const { return selected_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void stateChanged() override;
    void applyAnimation() override;
    bool isAnimating() const override { return hover_.isRunning() || selection_.isRunning(); }
    qreal focusRingRadius() const override { return 15; }

private:
    bool selected_ = false;
    Animated<double> hover_{0};     // 1: the pointer's tint (never shown over the selected look)
    Animated<double> selection_{0}; // 1: the selected look; overshoots with the choice's curve
};

class StyleView : public QWidget {
    Q_OBJECT
public:
    explicit StyleView(AppState& state, QWidget* parent = nullptr);

    StyleNotesVignette* note() const { return note_; }
    StyleBlurbCard* card(WritingStyle style) const;

private:
    void select(WritingStyle style);
    void refresh();

    AppState& state_;
    StyleNotesVignette* note_;
    // Set while the pane itself makes a choice: the cards' selection moves along it.
    std::optional<Motion> choosing_;
    std::vector<StyleBlurbCard*> cards_; // in the order of WritingStyles::allCases
};

} // namespace quorvel
