/*
 * Settles which process is the running application by trying to register one bus name. The winner
 * keeps its exported object and turns each incoming Activate call into a signal; a loser withdraws
 * its own object, makes that call and reports itself secondary.
 */
#include "quorvel/app/SingleInstance.h"

#include "AppLogging.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

using namespace Qt::StringLiterals;

namespace quorvel {

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

SingleInstance::Role SingleInstance::claim() {
    if (!bus_.isConnected() || !bus_.interface()) {
        qCWarning(lcApp) << "no session bus; a second launch will not be noticed";
        return Role::alone;
    }
    // The object goes up before the name, so a launch that sees the name always finds the object.
    bus_.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    // Without queueing, a taken name is answered at once instead of leaving this process in line
    // for it, and no later launch can take the name over.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus_.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) return Role::primary;
    bus_.unregisterObject(objectPath);

    const QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, u"Activate"_s);
    // Blocks for at most 5000 ms. An error or a timeout is only logged: the role is secondary
    // either way.
    const QDBusMessage answer = bus_.call(call, QDBus::Block, 5000);
    if (answer.type() == QDBusMessage::ErrorMessage)
        qCWarning(lcApp) << "the running instance did not answer:" << answer.errorMessage();
    else
        qCInfo(lcApp) << "already running; brought the running instance forward";
    return Role::secondary;
}

void SingleInstance::Activate() {
    qCInfo(lcApp) << "asked to come forward by a second launch";
    emit activationRequested();
}

} // namespace quorvel
