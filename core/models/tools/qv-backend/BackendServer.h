// The backend's three routes on 127.0.0.1, over the files of one folder:
//   GET  v1/manifest       FOLDER/manifest.json
//   GET  v1/model/<tier>   FOLDER/models/<tier>.tar.gz, with byte ranges
//   POST v1/feedback       one JSON object of strings, appended as a line to FOLDER/.feedback.jsonl
// Every other GET or HEAD path is a file of the folder, with byte ranges, so any folder (a speech
// model's, say) can be served. Hidden files and anything outside the folder are never served.
//
// Any local program or web page can reach 127.0.0.1: a request whose Host is not this server's
// address is refused (so a page whose own domain was made to point here reads nothing), and a
// connection that neither sends nor takes anything for the idle time is closed (stalled ones too).
//
// Faults for tests are given up front, in order: each request takes the next unspent fault of its
// path, if any (a fault that does not fit the request, such as ignore-range on a request without a
// range, is spent all the same). Qt resends a GET whose connection closed under it, at once and
// byte for byte; such a resend of a dropped request meets the same drop, spends no fault of its
// own and is logged with "fault=resent", so each fault goes to a request the client itself made.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <utility>

namespace quorvel::backend {

struct Fault {
    enum class Kind {
        drop,        // send `bytes` bytes of the body, then close the connection
        stall,       // send `bytes` bytes of the body, then send nothing more
        noLength,    // no Content-Length: the body ends when the connection closes
        ignoreRange, // answer a ranged request with 200 and the whole file
        status,      // answer `status` with an empty body
        redirect,    // answer 302 pointing at the same path, which the client then asks for again
    };
    Kind kind = Kind::drop;
    QString path; // as requested, without the leading "/": "v1/model/light"
    qint64 bytes = 0;
    int status = 0;
};

class BackendServer : public QObject {
public:
    static constexpr std::chrono::milliseconds defaultIdleTimeout{60'000};

    // Writes one line per request to `log` ("GET /v1/model/light range=bytes=10- -> 206").
    BackendServer(QString folder, std::deque<Fault> faults, FILE* log,
                  std::chrono::milliseconds idleTimeout = defaultIdleTimeout, QObject* parent = nullptr);

    bool listen(quint16 port);
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }

    // The fault for a request of `path`: the next unspent one, removed from the list, unless the
    // request repeats (same `line`: method, path and headers) the one dropped last on this path
    // with no other request of the path between; then it is a resend and meets that drop again.
    // An empty `line` (a request Qt never resends) takes the next fault.
    struct Taken {
        std::optional<Fault> fault;
        bool resent = false;
    };
    Taken takeFault(const QString& path, const QByteArray& line);
    const QString& folder() const { return folder_; }
    std::chrono::milliseconds idleTimeout() const { return idleTimeout_; }
    void logLine(const QByteArray& line);

private:
    QString folder_;
    std::deque<Fault> faults_;
    FILE* log_;
    std::chrono::milliseconds idleTimeout_;
    QTcpServer server_;
    QHash<QString, std::pair<QByteArray, Fault>> lastDrop_; // per path: the dropped request and its fault
};

} // namespace quorvel::backend
