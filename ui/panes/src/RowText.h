// A card's body: one paragraph in "Inter" 13.5 (tracking 0.2) that wraps at spaces, breaks a word only
// when it is wider than the card, and adds 6.075 between lines. It is always as tall as its text needs
// at the width it is given: nothing is cut off.
//
// Where the lines break is worked out once per text and width (breakLines, which any thread may run,
// so a long text's breaks can be found off the UI thread and handed in with it) and kept for the text
// shown before too, which a flip brings back; a line is shaped and styled only when it is first
// painted. A frame of a long take costs only what it shows.
#pragma once

#include "StyledText.h"

#include <QFont>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// Where a paragraph's lines break at one width.
struct TextLines {
    struct Line {
        int start = 0, length = 0; // in UTF-16 units of the text
        qreal y = 0, height = 0;
    };
    qreal width = -1;
    std::vector<Line> lines;
    qreal height = 0;
};

class RowText : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal extraLineSpacing = 6.075;

    explicit RowText(QWidget* parent = nullptr);

    // The body's font, italic or not.
    static QFont bodyFont(bool italic);
    // The lines of `text` in `font` at `width` (at least 1). Ranges only colour and strike words, so
    // they never move a break: the plain text is measured. Safe on any thread.
    static TextLines breakLines(const QString& text, const QFont& font, qreal width);
    // The text as it will be shown: its line breaks stay line breaks (a text layout shows a bare '\n'
    // as a space).
    static StyledText shownText(StyledText text);

    // `color` for the text that no range colours; `italic` for the whole text. `lines`, when given, are
    // the text's (as shownText gives it) breaks at some width, kept for when the body has that width.
    void setText(StyledText text, const QColor& color, bool italic,
                 std::optional<TextLines> lines = std::nullopt);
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
    // Breaks the text's lines at `width` unless they are; returns its height.
    qreal layOut(qreal width) const;
    // Line `index` shaped and styled, made on first use.
    QTextLayout& shaped(std::size_t index) const;

    StyledText text_;
    QColor color_;
    QFont font_;
    Qt::LayoutDirection direction_ = Qt::LeftToRight;
    mutable TextLines lines_;
    mutable std::vector<std::unique_ptr<QTextLayout>> shaped_;
    // The text shown before this one, with its breaks.
    struct Breaks {
        QString text;
        bool italic = false;
        TextLines lines;
    } previous_;
};

} // namespace quorvel
