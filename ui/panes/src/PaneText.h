// A plain text of the panes that the kit's label cannot set: wrapped onto at most a number of lines
// with the last one cut by an ellipsis, with room between lines, and optionally a tail in a colour of
// its own (the style note's caret). Never rich text: what users and servers write shows as written.
// Its height follows its width; screen readers read the whole text.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QTextLayout;

namespace quorvel {

class PaneText : public QWidget {
    Q_OBJECT
public:
    // `maxLines` 0: as many lines as the text needs. `lineGap`: extra room between lines.
    PaneText(const QString& text, const QFont& font, const QColor& color, int maxLines = 1, qreal lineGap = 0,
             QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    void setTail(const QString& tail, const QColor& color);
    // Drawn at this opacity (a cross-fade).
    void setOpacity(qreal opacity);
    qreal opacity() const { return opacity_; }
    // Whether the text does not fit its lines at the current width.
    bool isCut() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Lines {
        int count = 0; // lines drawn
        bool cut = false;
    };
    Lines measure(qreal width) const;
    QString whole() const { return text_ + tail_; }
    void changed();

    QString text_;
    QString tail_;
    QFont font_;
    QColor color_;
    QColor tailColor_;
    int maxLines_;
    qreal lineGap_;
    qreal opacity_ = 1;
};

} // namespace quorvel
