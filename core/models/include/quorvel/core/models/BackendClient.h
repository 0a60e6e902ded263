// The only code that talks to the product backend: the remote tier manifest, the request of a tier
// archive and feedback. It sends no audio and no dictated text; the only text of the user it sends
// is the feedback message and address typed in the feedback window.
//
// The base address is a constant of the build (the CMake cache variable QV_BACKEND_URL); the
// environment variable QUORVEL_BACKEND_URL replaces it for people who host the models themselves.
// Either must be https, except plain http to this computer (127.0.0.1, ::1, localhost).
#pragma once

#include "quorvel/core/models/RemoteManifest.h"

#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quorvel {

struct BackendError {
    enum class Kind {
        noBackend,   // no valid base address: the override is not an https (or loopback http) URL
        transport,   // no connection, time-out, TLS failure
        httpStatus,  // a status other than 200
        badResponse, // not an HTTP response
        decoding,    // the body is not a manifest
    };
    Kind kind = Kind::transport;
    int status = 0;      // httpStatus
    QString description; // for logs
};

struct ManifestFetch {
    std::optional<RemoteManifest> manifest;
    std::optional<BackendError> error; // exactly one of the two is set

    bool ok() const { return manifest.has_value(); }
};

namespace BackendClient {

constexpr int timeoutMs = 60'000;

// The override when it is set (valid or not: an invalid one gives none, so that nothing meant for a
// self-hosted server goes elsewhere), else the build's address. Always ends in "/".
std::optional<QUrl> baseURL();
// Whether an address may be a base: absolute https with a host, or http to a loopback host.
bool isAcceptableBase(const QUrl& url);

// GET v1/manifest; `done` runs on the calling thread, unless `context` is destroyed first.
void fetchRemoteManifest(QObject* context, std::function<void(ManifestFetch)> done);

// GET v1/model/<tier>: the identifier is one path component, percent-encoded as needed; 60 s
// time-out, no header of its own. An invalid base gives a request with an empty URL, which fails.
QNetworkRequest modelRequest(const QString& tier);

// POST v1/feedback; `done` gets true only for status 200.
void sendFeedback(QObject* context, const QString& kind, const QString& message,
                  const std::optional<QString>& email, std::function<void(bool)> done);
// The compact JSON body: "kind", the first 4,000 characters (as the user sees them) of "message",
// "email" when not empty, "app_version" when the application has one, "os_version". None when it
// cannot be encoded.
std::optional<QByteArray> feedbackBody(const QString& kind, const QString& message,
                                       const std::optional<QString>& email);

} // namespace BackendClient
} // namespace quorvel
