// A progress bar with a caption: a 190 x 14 capsule track (`alt`) filled from the leading edge in
// `accent` to `fraction` of its width, with an ink outline, and the caption under it in JetBrains
// Mono 9.5 bold. The fill follows a new fraction linearly over 0.3 s. Fractions above 1 show a full bar;
// negative or non-finite ones an empty one. Screen readers read the caption and the percentage.
#pragma once

#include "quorvel/kit/Animation.h"

#include <QWidget>

namespace quorvel {

class DownloadBar : public QWidget {
    Q_OBJECT
public:
    DownloadBar(double fraction, const QString& caption, QWidget* parent = nullptr);

    void setFraction(double fraction);
    void setCaption(const QString& caption);
    double fraction() const { return fraction_.target(); }
    // The fill's width now (mid-animation included).
    qreal fillWidth() const;

    static constexpr qreal barWidth = 190;
    static constexpr qreal barHeight = 14;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void describe();

    Animated<double> fraction_;
    QString caption_;
    Animator* animator_;
};

} // namespace quorvel
