// The pill's endless animations (the recording dot's pulse, the stop button's breath, the pen's rocking,
// the chip's pulse): a value that eases from 0 to 1 and back, `halfPeriod` seconds each way, for as long
// as its widget is on screen. It starts at 0 each time the widget is shown and stops asking for frames
// when the widget is hidden, so a hidden pill costs nothing.
#pragma once

#include "quorvel/kit/Animation.h"

#include <QObject>

class QWidget;

namespace quorvel {

class Swing : public QObject {
public:
    Swing(QWidget* owner, double halfPeriod);

    // 0 at the start, 1 after one half period, 0 again after two; ease-in-out each way.
    double value() const;
    bool isRunning() const { return running_; }

    // The eased swing at `elapsed` seconds after the start.
    static double at(double elapsed, double halfPeriod);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double halfPeriod_;
    double start_ = 0;
    bool running_ = false;
    Animator* animator_;
};

} // namespace quorvel
