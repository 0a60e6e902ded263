// A dictation card's meta line: "09:41 · 12 WORDS · " muted, then the state word in its own colour.
#pragma once

#include <QWidget>

namespace quorvel {

// One line in "JetBrains Mono" 9.5 bold (tracking 0.95): a muted lead, then a word in its own colour.
class MetaLine : public QWidget {
    Q_OBJECT
public:
    explicit MetaLine(QWidget* parent = nullptr);
    void set(const QString& lead, const QString& word, const QColor& wordColor);
    QString text() const { return lead_ + word_; }
    const QColor& wordColor() const { return wordColor_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString lead_;
    QString word_;
    QColor wordColor_;
};

} // namespace quorvel
