// The single-line text entry: an editable line in "Inter" 13 on a rounded card-coloured face with an
// ink border, padded 10 above and below and 13 at the sides, as wide as its container offers. While it
// has keyboard focus a 3-wide yellow ring shows just outside its edge (fading in and out with `hover`);
// the ring takes no space. Return calls onSubmit, also when the field is empty; the field neither
// checks nor clears the text.
#pragma once

#include "quorvel/kit/Animation.h"

#include <QWidget>

class QLineEdit;

namespace quorvel {

class KitEffect;

class QVTextField : public QWidget {
    Q_OBJECT
public:
    explicit QVTextField(const QString& placeholder, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QString placeholder() const;
    bool isFocused() const { return focused_; }
    // The focus ring's opacity now (mid-fade included).
    qreal ringOpacity() const { return ring_.value(); }
    QLineEdit* lineEdit() const { return edit_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString& text);
    void onSubmit();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyRing();

    QLineEdit* edit_;
    KitEffect* effect_;
    Animator* animator_;
    Animated<double> ring_{0};
    bool focused_ = false;
};

} // namespace quorvel
