// The pill's live level: a row of accent capsules whose heights follow the microphone level, higher in
// the middle, with a wobble that grows with the level and travels across the row. Redrawn every frame
// while shown; a level change glides the heights over 0.06 s.
#pragma once

#include "quorvel/kit/Animation.h"

#include <QWidget>

namespace quorvel {

class LiveEqualizer final : public QWidget {
    Q_OBJECT
public:
    // The row has at most this many bars (the length of its shape tables).
    static constexpr int maxBars = 7;

    // `bars` is held to 0..maxBars.
    LiveEqualizer(int bars, qreal barWidth, qreal gap, qreal floorH, qreal capH, QWidget* parent = nullptr);

    void setLevel(float level);
    float level() const { return level_; }
    int bars() const { return bars_; }

    // The height of bar `bar` at level `level` and time `t` (seconds): a negative or NaN level counts as 0,
    // one above 1 as 1; the result lies in [floorH, capH]; a bar outside the tables takes the nearest one.
    static qreal barHeight(int bar, double level, double t, qreal floorH, qreal capH);
    // The heights drawn now.
    std::vector<qreal> heights() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int bars_;
    qreal barWidth_, gap_, floorH_, capH_;
    float level_ = 0;
    Animated<double> shown_{0}; // the level as drawn, gliding after each change
    Animator* animator_;
};

} // namespace quorvel
