// The application a take is for: the frontmost application when the take starts.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <iosfwd>
#include <optional>

namespace quorvel {

struct AppContext {
    // On Linux the application's desktop-file id (without ".desktop"), else its window class.
    QString bundleID;
    QString appName;
    QString windowTitle; // the focused window's title; "" when unknown

    static AppContext unknown();

    friend bool operator==(const AppContext&, const AppContext&) = default;
};

size_t qHash(const AppContext& context, size_t seed = 0) noexcept;
// For test failure messages.
void PrintTo(const AppContext& context, std::ostream* os);

// The desktop's frontmost application, from a desktop backend.
class FrontmostApplication {
public:
    virtual ~FrontmostApplication() = default;
    // The context of the application that has the focus now; the unknown form when there is none.
    // Called as a take starts: it waits on other programs (a shell, the accessibility bus) for a
    // short bound at most, then gives what it last heard; main thread.
    virtual AppContext current() = 0;
    // The window that has the focus now, as a number that stays the same while the window exists;
    // none when the desktop does not tell. Quick; main thread.
    virtual std::optional<quint64> focusedWindow() { return std::nullopt; }
    // Whether focusedWindow() may be out of date: a desktop asked in the background has not answered
    // for a while, or has said the focus changed but not yet where. The window it gives is then
    // neither the one with the focus nor another. A while counts from an answer's arrival, however
    // long the desktop took to give it: a slow desktop is late between its answers, not always.
    // Quick; main thread.
    virtual bool focusedWindowLate() { return false; }
    // Whether this desktop says at all which application has the focus (a window manager without
    // EWMH's active window, a compositor that keeps it to itself, does not). Quick; main thread.
    virtual bool isKnown() { return true; }
};

} // namespace quorvel
