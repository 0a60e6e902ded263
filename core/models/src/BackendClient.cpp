/*
 * Builds the requests to the backend from one checked base address and turns the replies into
 * plain results. Fetching the manifest and sending feedback are asynchronous: each hands its
 * outcome to a callback tied to a context object, also when no request can be sent, and the
 * callback is dropped if the context is gone by then. The model request is only built here, for
 * the caller to run.
 */
#include "quorvel/core/models/BackendClient.h"

#include "quorvel/core/base/JsonFields.h"
#include "quorvel/core/base/Logging.h"
#include "quorvel/core/base/UserCharacters.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSysInfo>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

#ifndef QV_BACKEND_URL
#error "QV_BACKEND_URL must name the backend's base address"
#endif

namespace quorvel::BackendClient {
namespace {

constexpr qsizetype maxMessageCharacters = 4000;

// `relative` has no leading slash, so that it lands below the base's path. Without a valid base
// the result is an empty URL, which the fetch and feedback calls test before sending.
QUrl urlFor(const QString& relative) {
    const auto base = baseURL();
    return base ? base->resolved(QUrl(relative)) : QUrl();
}

QNetworkRequest requestFor(const QString& relative) {
    QNetworkRequest request(urlFor(relative));
    // Qt aborts when no bytes move for this long; it does not limit the whole transfer.
    request.setTransferTimeout(timeoutMs);
    return request;
}

// Each call has its own access manager, deleted with the reply once it has finished: the calls are
// rare and may come from any thread with an event loop.
QNetworkReply* send(const QNetworkRequest& request, const QByteArray* body) {
    auto* manager = new QNetworkAccessManager;
    QNetworkReply* reply = body ? manager->post(request, *body) : manager->get(request);
    // The reply is the manager's child and goes with it. deleteLater rather than delete, because
    // the callers connect their handlers after this one and still read the reply in them.
    QObject::connect(reply, &QNetworkReply::finished, manager, &QObject::deleteLater);
    return reply;
}

} // namespace

bool isAcceptableBase(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    if (url.scheme() == u"https"_s) return true;
    if (url.scheme() != u"http"_s) return false;
    const QString host = url.host();
    // A host name other than localhost does not parse as an IP address and gives a null one, which
    // is not loopback, so it is refused over plain http.
    return host == u"localhost"_s || QHostAddress(host).isLoopback();
}

std::optional<QUrl> baseURL() {
    const QByteArray override = qgetenv("QUORVEL_BACKEND_URL");
    QUrl url(override.isEmpty() ? QStringLiteral(QV_BACKEND_URL) : QString::fromUtf8(override),
             QUrl::StrictMode);
    if (!isAcceptableBase(url)) return std::nullopt;
    // Resolving replaces whatever follows the base's last slash: with the path "/api",
    // "v1/manifest" would become "/v1/manifest"; with "/api/" it becomes "/api/v1/manifest".
    if (!url.path().endsWith(u'/')) url.setPath(url.path() + u'/');
    return url;
}

void fetchRemoteManifest(QObject* context, std::function<void(ManifestFetch)> done) {
    const QNetworkRequest request = requestFor(u"v1/manifest"_s);
    if (request.url().isEmpty()) {
        // Queued, so that `done` runs after this function has returned, as it does for a real
        // reply.
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done)] {
                done({std::nullopt,
                      BackendError{BackendError::Kind::noBackend, 0, u"No valid backend address"_s}});
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkReply* reply = send(request, nullptr);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() && reply->error() != QNetworkReply::NoError)
            return done({std::nullopt, BackendError{BackendError::Kind::transport, 0, reply->errorString()}});
        if (!status.isValid())
            return done(
                {std::nullopt, BackendError{BackendError::Kind::badResponse, 0, u"Not an HTTP response"_s}});
        // Tested before the reply's error: Qt reports a 404 as an error too, and the status number
        // would be lost in a transport failure.
        if (status.toInt() != 200)
            return done({std::nullopt, BackendError{BackendError::Kind::httpStatus, status.toInt(),
                                                    u"Server returned %1"_s.arg(status.toInt())}});
        if (reply->error() != QNetworkReply::NoError) // the body broke off
            return done(
                {std::nullopt, BackendError{BackendError::Kind::transport, 200, reply->errorString()}});
        const QByteArray body = reply->readAll();
        // With exceptions off, a body that is not JSON gives a discarded value instead of throwing
        // out of the slot.
        const auto json =
            nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
        auto manifest = RemoteManifest::fromJson(json);
        if (!manifest)
            return done(
                {std::nullopt, BackendError{BackendError::Kind::decoding, 200, u"Not a tier manifest"_s}});
        done({std::move(manifest), std::nullopt});
    });
}

QNetworkRequest modelRequest(const QString& tier) {
    // Encoding keeps the tier within one path segment: "a/b" is sent as "a%2Fb".
    return requestFor(u"v1/model/"_s + QString::fromLatin1(QUrl::toPercentEncoding(tier)));
}

std::optional<QByteArray> feedbackBody(const QString& kind, const QString& message,
                                       const std::optional<QString>& email) {
    nlohmann::json body{{"kind", JsonFields::utf8(kind)},
                        {"message", JsonFields::utf8(UserCharacters::first(message, maxMessageCharacters))},
                        {"os_version", JsonFields::utf8(QSysInfo::prettyProductName())}};
    if (email && !email->isEmpty()) body["email"] = JsonFields::utf8(*email);
    if (const QString version = QCoreApplication::applicationVersion(); !version.isEmpty())
        body["app_version"] = JsonFields::utf8(version);
    // dump() throws on text that is not valid UTF-8; the result is then none, and sendFeedback()
    // reports failure without sending.
    try {
        return QByteArray::fromStdString(body.dump());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void sendFeedback(QObject* context, const QString& kind, const QString& message,
                  const std::optional<QString>& email, std::function<void(bool)> done) {
    const auto body = feedbackBody(kind, message, email);
    QNetworkRequest request = requestFor(u"v1/feedback"_s);
    if (!body || request.url().isEmpty()) {
        if (body) qCCritical(lcBackend) << "feedback send failed: no valid backend address";
        QMetaObject::invokeMethod(
            context, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
        return;
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    QNetworkReply* reply = send(request, &*body);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            qCInfo(lcBackend, "feedback response status=%d", status.toInt());
            // Any HTTP answer ends here, and 200 alone counts as delivered; a 204 would be
            // reported as failure.
            return done(status.toInt() == 200);
        }
        if (reply->error() != QNetworkReply::NoError)
            qCCritical(lcBackend).noquote() << "feedback send failed:" << reply->errorString();
        done(false);
    });
}

} // namespace quorvel::BackendClient
