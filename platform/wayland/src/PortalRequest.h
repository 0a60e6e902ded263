// One call to an xdg-desktop-portal method that answers later through a Request object's Response
// signal: the usual shape of the portals' methods. The signal is subscribed before the call (on the
// path the portal will use), so an answer that comes at once is not missed. A consent dialog can stay
// open for as long as the user likes, so there is no time limit; destroying the request drops it.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace quorvel::wayland {

inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString clipboardPortalInterface = QStringLiteral("org.freedesktop.portal.Clipboard");

// The Response codes.
enum class PortalResponse : uint { success = 0, cancelled = 1, failed = 2 };

// A property of one of the portal's interfaces, none when the desktop has no such portal. Blocks for
// at most two seconds: at login the portal is started on its first call, which can take that long.
std::optional<QVariant> portalProperty(QDBusConnection bus, const QString& interface, const QString& name);

// A token for handle_token / session_handle_token: letters, digits and "_", unique in the process.
QString portalToken(const QString& prefix);

class PortalRequest final : public QObject {
    Q_OBJECT
public:
    // `error` is the D-Bus error of a call that failed outright (no such service or method); the
    // response is then `failed`.
    using Done =
        std::function<void(PortalResponse response, const QVariantMap& results, const QString& error)>;

    // Calls interface.method(arguments..., options) on the portal, adding a handle_token to the options
    // (every method used here takes its options last), and calls `done` once with the answer.
    PortalRequest(QDBusConnection bus, const QString& interface, const QString& method,
                  QVariantList arguments, QVariantMap options, Done done, QObject* parent = nullptr);
    ~PortalRequest() override;

    bool isFinished() const { return !done_; }
    // Stops listening: `done` is never called. Safe inside `done` itself.
    void abandon();

private slots:
    void onResponse(uint response, const QVariantMap& results);

private:
    void subscribe(const QString& path);
    void unsubscribe();
    void finish(PortalResponse response, const QVariantMap& results, const QString& error);

    QDBusConnection bus_;
    QString path_;
    Done done_;
};

} // namespace quorvel::wayland
