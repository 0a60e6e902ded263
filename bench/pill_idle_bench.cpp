// What the pill costs the computer while it waits: the process's CPU time over a few seconds of the
// shown panel at rest, hidden at rest, and, for comparison, recording with a moving level (the
// equalizer animates every frame). Runs offscreen unless QT_QPA_PLATFORM says otherwise; with
// WAYLAND_DISPLAY set, on the compositor's overlay layer where it has one (e.g. under
// scripts/testenv/wayland-session).
#include "quorvel/core/audio/AudioLevelProvider.h"
#include "quorvel/pill/PillController.h"
#include "quorvel/pill/PillWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// A level that swings like speech, published at the meter's 30 Hz.
class SwingingLevel final : public quorvel::AudioLevelProvider {
public:
    SwingingLevel() {
        timer_.setInterval(33);
        connect(&timer_, &QTimer::timeout, this, [this] {
            level_ = float(0.5 + 0.4 * std::sin(++ticks_ * 0.3));
            emit levelChanged(level_);
        });
    }
    float level() const override { return level_; }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }

private:
    QTimer timer_;
    float level_ = 0;
    int ticks_ = 0;
};

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop for `seconds` and prints the CPU time it took, as a share of one core.
void measure(const char* label, double seconds) {
    runFor(1); // lets the entry animation finish first
    const double before = cpuSeconds();
    runFor(seconds);
    const double used = cpuSeconds() - before;
    std::printf("%-34s %8.1f ms CPU in %.0f s  (%.2f %% of a core)\n", label, used * 1000, seconds,
                100 * used / seconds);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SwingingLevel level;
    quorvel::PillWindow window(
        quorvel::PillSurface::forSession(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")));
    auto controller = std::make_unique<quorvel::PillController>(&level);
    quorvel::PillController* pill = controller.get();
    window.install(std::move(controller));
    window.show();

    const double seconds = 5;
    measure("shown at rest", seconds);
    pill->setRestHidden(true);
    measure("hidden at rest", seconds);
    pill->setRestHidden(false);
    pill->startRecording(false);
    measure("recording (for comparison)", seconds);
    pill->reset();
    window.hide();
    return 0;
}
