// The first-start flow's window, as far as the rest of the application needs it: whether the flow is
// on screen (hotkeys, the main window and the menu's pill switch hold still while it is) and the call
// that presents it when it is due. The flow itself comes later; until then nothing is ever presented
// and the flow is never active.
#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace quorvel {

class OnboardingWindowController : public QObject {
    Q_OBJECT
public:
    static OnboardingWindowController& shared();

    // From the moment the flow is presented until it finishes or its window closes.
    bool isActive() const { return active_; }
    void setActive(bool active);
    // The flow's window once it exists; the start-up and the bring-forward routine leave it alone.
    QWidget* loadedWindow() const { return window_; }

    // Presents the flow and returns true when it is due; `onFinish` runs once when it completes.
    bool showIfNeeded(std::function<void()> onFinish);

signals:
    void activeChanged(bool active);

private:
    bool active_ = false;
    QWidget* window_ = nullptr;
};

} // namespace quorvel
