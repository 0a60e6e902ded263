// The focused element of the desktop through AT-SPI, the Linux accessibility bus, for any display
// server: whether it is a password field or a terminal, its text, selection and caret. It talks to
// other programs from a thread of its own, so a program that hangs never blocks the caller.
#pragma once

#include "quorvel/core/desktop/FocusInspector.h"

#include <QObject>

#include <atomic>
#include <future>
#include <memory>

namespace quorvel {
class SerialWorker;
}

namespace quorvel::atspi {

class AtSpiFocusInspector final : public QObject, public FocusInspector {
    Q_OBJECT
public:
    explicit AtSpiFocusInspector(QObject* parent = nullptr);
    // Waits for a query in progress (each call to another program gives up after a quarter second).
    ~AtSpiFocusInspector() override;

    // None when nothing accessible has the focus, the focused program does not take part in
    // accessibility, or there is no accessibility bus. A password field's text is never read.
    void inspect(std::function<void(std::optional<FocusedField>)> done) override;

    // Whether the session's accessibility bus is there and switched on, so that programs publish
    // their focus: the last answer known, asked again in the background for the next call. The first
    // call waits a little for the answer asked at construction; false while none has come.
    bool isEnabled();
    // Switches the session's accessibility bus on (the user's consent to Accessibility on Linux).
    void requestEnable();

private:
    std::unique_ptr<SerialWorker> worker_;
    struct State;
    std::shared_ptr<State> state_; // owned by the worker's jobs
    std::atomic<bool> enabled_{false};
    std::shared_future<void> firstAnswer_; // ready once the answer asked at construction is known
    std::atomic<bool> waitedForFirstAnswer_{false};
    std::atomic<bool> statusQueryPending_{false};
};

} // namespace quorvel::atspi
