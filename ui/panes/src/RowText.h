// A card's body: one paragraph in "Inter" 13.5 (tracking 0.2) that wraps at spaces, breaks a word only
// when it is wider than the card, and adds 6.075 between lines. It is always as tall as its text needs
// at the width it is given: nothing is cut off. The text is laid out once for each text and width, so
// painting a long take costs only the drawing.
#pragma once

#include "StyledText.h"

#include <QFont>
#include <QWidget>

namespace quorvel {

class RowText : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal extraLineSpacing = 6.075;

    explicit RowText(QWidget* parent = nullptr);

    // `color` for the text that no range colours; `italic` for the whole text.
    void setText(StyledText text, const QColor& color, bool italic);
    const QString& text() const { return text_.text; }
    const QColor& color() const { return color_; }
    bool isItalic() const { return font_.italic(); }
    const QList<QTextLayout::FormatRange>& formats() const { return text_.formats; }
    int lineCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out at `width` unless it already is; returns its height.
    qreal layOut(qreal width) const;

    StyledText text_;
    QColor color_;
    QFont font_;
    mutable QTextLayout layout_;
    mutable qreal laidOutWidth_ = -1;
    mutable qreal height_ = 0;
};

} // namespace quorvel
