// The parts of the Models pane's rows: the model's lettered badge, the quiet sticker beside a card's
// title, the "Warming up…" tag with its spinner, and the row itself (badge, name over meta, and a
// trailing control at the far end).
#pragma once

#include "quorvel/kit/Labels.h"
#include "quorvel/kit/Theme.h"

#include <QWidget>

class QHBoxLayout;

namespace quorvel {

class PaneText;

// A 42 square in a strong blue with an ink border of 2 and the model's initial in white.
class MBadge : public QWidget {
    Q_OBJECT
public:
    explicit MBadge(const QString& initial, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static const QColor fill;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString initial_;
};

// A small muted capsule label ("FINE-TUNED"): JetBrains Mono 8.5 bold on `alt`, outlined in `line`.
class QuietSticker : public CapsuleLabel {
    Q_OBJECT
public:
    explicit QuietSticker(const QString& text, QWidget* parent = nullptr);
    // The look, with room before the text.
    static Look look(qreal lead = 0);
};

// An arc turning once a second on the kit's animation clock, 11 square; it holds the clock only while
// it is shown.
class MiniSpinner : public QWidget {
    Q_OBJECT
public:
    explicit MiniSpinner(QWidget* parent = nullptr);
    ~MiniSpinner() override;
    QSize sizeHint() const override { return {11, 11}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool holding_ = false;
};

// The quiet sticker's capsule holding a spinner and "Warming up…".
class WarmingTag : public CapsuleLabel {
    Q_OBJECT
public:
    explicit WarmingTag(QWidget* parent = nullptr);
    static QString text();
};

// One model: badge, name (Inter 14 bold) over its meta (Inter 11.5, muted, as many lines as it has),
// and the trailing control at the end (under the text, when beside it the text would be too narrow to
// read), 13 above and below, with a 1.5 `line` rule along the bottom unless it is the last row.
class ModelRow : public QWidget {
    Q_OBJECT
public:
    ModelRow(const QString& initial, const QString& name, const QString& meta, bool isLast, QWidget* trailing,
             QWidget* parent = nullptr);
    void setMeta(const QString& meta);
    bool isLast() const { return isLast_; }
    // Whether the control sits under the text (it would leave the text less than minTextWidth, or
    // than its widest line where that is shorter).
    bool isTrailingBelow() const;

    static constexpr int minTextWidth = 110;
    // How far the row reaches past its card's content into the card's padding on the right: the room a
    // control keeps there for its button's shadow, so that the button ends where the content does and
    // the text keeps all the width beside it.
    static constexpr int overhang = int(Theme::Metrics::btnShadowHover);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fitTrailing();

    QWidget* trailing_;
    PaneText* name_;
    PaneText* meta_;
    QHBoxLayout* beside_;
    QHBoxLayout* below_;
    bool isLast_;
};

} // namespace quorvel
