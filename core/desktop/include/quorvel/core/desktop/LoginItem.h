// "Launch at login" as an XDG autostart entry; its status is read from the file.
#pragma once

#include <QString>

namespace quorvel {

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    // Registers or unregisters; false when the change failed.
    virtual bool setEnabled(bool enabled) = 0;
};

class XdgAutostartItem final : public LoginItem {
public:
    // Defaults: ~/.config/autostart/quorvel.desktop and this process's executable.
    explicit XdgAutostartItem(QString desktopFile = QString(), QString executable = QString());

    bool isEnabled() const override;
    bool setEnabled(bool enabled) override;

    // The Exec value that runs `executable` with no arguments: the path quoted and escaped so that
    // no character of it is taken as a field code or shell syntax. Empty when it cannot be written.
    static QString execLine(const QString& executable);

private:
    QString desktopFile_;
    QString executable_;
};

} // namespace quorvel
