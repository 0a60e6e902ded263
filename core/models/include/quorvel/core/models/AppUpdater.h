// Looks for a newer version of the application itself. On Linux the application comes from the
// system's package manager, which also updates it: the updater this system ships finds no update and
// says where updates come from, so that the Updates pane stays honest.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace quorvel {

class AppUpdater {
public:
    struct Observer {
        std::function<void()> updateFound;
        std::function<void()> noUpdateFound;
    };

    virtual ~AppUpdater() = default;
    // Called once, at start; the observer hears every later result, automatic or asked for.
    virtual void start(Observer observer) = 0;
    // Looks now; the result arrives through the observer, never inside this call.
    virtual void checkForUpdates() = 0;
    // One sentence for the Updates pane on how the application is updated.
    virtual QString explanation() const = 0;
};

class PackageManagerUpdater final : public AppUpdater {
public:
    void start(Observer observer) override;
    void checkForUpdates() override;
    QString explanation() const override;

private:
    Observer observer_;
    QObject context_; // results are delivered from the event loop
};

} // namespace quorvel
