// A portal session (GlobalShortcuts, RemoteDesktop): created through a request, closed by us or by
// the portal (the user revoked it, or stopped the sharing), which says so with the Session object's
// Closed signal.
#pragma once

#include "PortalRequest.h"

#include <QObject>

#include <memory>

namespace quorvel::wayland {

class PortalSession final : public QObject {
    Q_OBJECT
public:
    using Created = std::function<void(PortalResponse response, const QString& error)>;

    PortalSession(QDBusConnection bus, QString interface, QObject* parent = nullptr);
    // Closes the session.
    ~PortalSession() override;

    // CreateSession with the options (a session token is added); `done` once it exists or failed.
    void create(QVariantMap options, Created done);
    bool isOpen() const { return !handle_.isEmpty(); }
    QString handle() const { return handle_; }
    // A request in the session: `arguments` come after the session handle, options last.
    void request(const QString& method, QVariantList arguments, QVariantMap options,
                 PortalRequest::Done done);
    // Closes it at the portal; closed() is not emitted and no pending request answers. Safe inside
    // the session's own callbacks.
    void close();

signals:
    // The portal closed the session.
    void closed();

private slots:
    void onClosed(const QVariantMap& details);

private:
    void retire();

    QDBusConnection bus_;
    QString interface_;
    QString handle_;
    std::unique_ptr<PortalRequest> creating_;
    std::vector<std::unique_ptr<PortalRequest>> requests_;
    // Requests abandoned from inside their own callbacks, let go once that call is over.
    std::vector<std::unique_ptr<PortalRequest>> retired_;
};

} // namespace quorvel::wayland
