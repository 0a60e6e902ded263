// The undo offer's countdown: a red capsule 3 high that is full when it first comes on screen and
// shrinks at constant speed toward its left end, empty 3 s later, in step with the offer's timeout.
#pragma once

#include "quorvel/kit/Animation.h"

#include <QWidget>

namespace quorvel {

class CancelBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr double runSeconds = 3;
    static constexpr qreal barHeight = 3;

    explicit CancelBar(QWidget* parent = nullptr);
    // How much of the width is filled now, 1 to 0.
    double fraction() const { return fraction_.value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Animated<double> fraction_{1};
    bool started_ = false;
    Animator* animator_;
};

} // namespace quorvel
