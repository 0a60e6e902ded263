/*
 * Serves one folder over loopback HTTP, one request per connection, and spoils chosen responses on
 * purpose so that clients can be tested. The server hands an accepted socket to a Connection,
 * which gathers head and body, checks the Host, asks the server for a fault and then sends an
 * empty answer, stores feedback or streams a file. Signals of the socket and the idle timer drive
 * all of this, so a state value tells the handlers whether there is still work to do. The fault
 * list and the record of dropped requests belong to the server and are shared by its connections.
 */
#include "BackendServer.h"

#include "HttpRequest.h"
#include "quorvel/core/base/AtomicFile.h"
#include "quorvel/core/models/TierManifest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace quorvel::backend {
namespace {

constexpr qint64 maxFeedbackBody = 64 * 1024;
constexpr qint64 piece = 64 * 1024;
constexpr qint64 highWater = 256 * 1024; // unsent bytes queued in the socket before reading more
// The most Qt takes from a connection ahead of us. Once its request is read, a connection is read no
// more: a client that keeps sending while a file streams fills its own socket, not our memory.
constexpr qint64 readAhead = 64 * 1024;
// The feedback file keeps its newest lines within this size; when a line would pass it, the oldest
// go, down to three quarters, so that not every later line rewrites the file.
constexpr qint64 maxFeedbackFile = 8 * 1024 * 1024;

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 421:
        return "Misdirected Request";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// The C locale keeps day and month names English on any machine. The pattern adds GMT as plain
// text, so the time has to be turned into UTC first.
QByteArray httpDate(const QDateTime& time) {
    return QLocale::c().toString(time.toUTC(), u"ddd, dd MMM yyyy hh:mm:ss 'GMT'"_s).toLatin1();
}

QByteArray contentType(const QString& path) {
    if (path.endsWith(u".json"_s)) return "application/json";
    if (path.endsWith(u".tar.gz"_s) || path.endsWith(u".tgz"_s)) return "application/gzip";
    return "application/octet-stream";
}

// A request path as a file of the folder: every component a plain, visible name, and the file,
// symbolic links resolved, inside the folder.
QString fileInFolder(const QString& folder, const QString& path) {
    if (path.isEmpty() || path.contains(QChar(0))) return {};
    // "a//b" and "a/" fail on an empty part, "../x" on its leading dot; the same dot rule keeps
    // .feedback.jsonl from being served.
    for (const QString& part : path.split(u'/'))
        if (part.isEmpty() || part.startsWith(u'.')) return {};
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QFileInfo info(folder + u'/' + path);
    const QString real = info.canonicalFilePath();
    // The slash after the root matters: without it a link from /srv/data into /srv/data2 would
    // count as inside. A path that does not exist has an empty canonical form and ends here too.
    if (root.isEmpty() || real.isEmpty() || !real.startsWith(root + u'/')) return {};
    return QFileInfo(real).isFile() ? real : QString();
}

// Appends the line, first dropping the oldest lines when the file would grow past maxFeedbackFile.
bool appendFeedback(const QString& path, const QByteArray& line) {
    // The extra byte is the line's newline. A file that does not exist yet has size 0, so the
    // first line takes the plain append.
    if (QFileInfo(path).size() + line.size() + 1 <= maxFeedbackFile)
        return AtomicFile::appendLine(path, line);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray kept = file.readAll();
    file.close();
    qsizetype start = 0;
    // Moves start past whole lines until the rest and the new line fit in 6 MiB. With a file of
    // exactly 8 MiB and a 100-byte line, start must reach at least 2,097,253 and stops at the
    // first line beginning there or later.
    while (start < kept.size() && kept.size() - start + line.size() + 1 > maxFeedbackFile * 3 / 4) {
        const qsizetype end = kept.indexOf('\n', start);
        start = end < 0 ? kept.size() : end + 1;
    }
    kept = kept.mid(start);
    // An unfinished last line would otherwise run together with the new one.
    if (!kept.isEmpty() && !kept.endsWith('\n')) kept += '\n';
    return AtomicFile::write(path, kept + line + '\n');
}

// Handles one socket from first byte to close. It is a child of that socket, so deleting the
// socket also frees this object, its open file and its timer; nothing else has to own it.
class Connection : public QObject {
public:
    Connection(BackendServer& server, QTcpSocket* socket)
        : QObject(socket), server_(server), socket_(socket) {
        socket_->setReadBufferSize(readAhead);
        connect(socket_, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        connect(socket_, &QTcpSocket::bytesWritten, this, &Connection::pump);
        // Deletion has to wait for the event loop: abort() can emit disconnected while a method of
        // this object is still on the stack.
        connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
        // Any traffic either way counts; a client that neither sends nor reads holds the connection
        // for the idle time at most.
        idle_.setSingleShot(true);
        idle_.setInterval(server_.idleTimeout());
        connect(&idle_, &QTimer::timeout, this, &Connection::abortConnection);
        // Starting a running timer begins its interval anew, so the limit applies to silence and
        // not to the length of a transfer.
        connect(socket_, &QTcpSocket::readyRead, &idle_, qOverload<>(&QTimer::start));
        connect(socket_, &QTcpSocket::bytesWritten, &idle_, qOverload<>(&QTimer::start));
        idle_.start();
    }

private:
    void onReadyRead() {
        // One request a connection: once it is read, what else the client sends is no concern of ours.
        if (state_ != State::head && state_ != State::body) return;
        // A request may arrive in pieces, so bytes pile up here across signals and the head is
        // parsed from its start each time until it is complete.
        buffer_ += socket_->readAll();
        if (state_ == State::head) {
            switch (parseHead(buffer_, request_)) {
            case HeadStatus::incomplete:
                return;
            case HeadStatus::invalid:
                return sendEmpty(400);
            case HeadStatus::tooLarge:
                return sendEmpty(431);
            case HeadStatus::complete:
                break;
            }
            bool ok = true;
            const QByteArray length = request_.header("content-length");
            bodyLength_ = length.isEmpty() ? 0 : length.toLongLong(&ok);
            if (!ok || bodyLength_ < 0) return sendEmpty(400);
            // Decided on the announced length, before any waiting for the body, and for every
            // method: 65536 passes, 65537 gets 413.
            if (bodyLength_ > maxFeedbackBody) return sendEmpty(413);
            state_ = State::body;
        }
        // Reached in the same call that completed the head, because the body may have come with it
        // and no further signal need follow. Without a body the length is 0 and the answer starts
        // at once.
        if (state_ != State::body || buffer_.size() < bodyLength_) return;
        request_.body = buffer_.left(bodyLength_);
        buffer_.clear();
        state_ = State::responding;
        respond();
    }

    // The order of the checks is the contract: Host, then fault, then route. A status or redirect
    // fault therefore answers even for a path that has no file.
    void respond() {
        // The decoded path is encoded again so that a line break in it cannot split the log line.
        // Up to takeFault this text is also the key by which a resend is recognised, so whatever
        // is added here changes what counts as the same request.
        logLine_ = request_.method + " /" + QUrl::toPercentEncoding(request_.path, "/");
        for (const char* name : {"range", "if-range", "content-type"})
            if (const QByteArray v = request_.header(name); !v.isEmpty())
                logLine_ += ' ' + QByteArray(name) + '=' + v;

        const QString& path = request_.path;
        // Refused before it takes a fault: such a request is none the tests made.
        const QByteArray host = request_.header("host");
        if (host.isEmpty()) return sendEmpty(400);
        if (!namesLocalServer(host, server_.port())) {
            logLine_ += " host=" + host;
            return sendEmpty(421);
        }
        const bool isGet = request_.method == "GET" || request_.method == "HEAD";
        // Methods other than GET and HEAD pass an empty line, so they are neither taken for a
        // resend nor remembered as dropped.
        const BackendServer::Taken taken = server_.takeFault(path, isGet ? logLine_ : QByteArray());
        fault_ = taken.fault;
        if (taken.resent) noteFault("resent");
        if (fault_ && fault_->kind == Fault::Kind::status) {
            noteFault("status");
            QByteArray extra;
            // A forced 416 still reports the real file size, as the genuine one in sendFile does.
            if (fault_->status == 416)
                if (const QString file = resolve(path); !file.isEmpty())
                    extra = "Content-Range: bytes */" + QByteArray::number(QFileInfo(file).size()) + "\r\n";
            return sendEmpty(fault_->status, extra);
        }
        if (hasFault(Fault::Kind::redirect)) {
            noteFault("redirect");
            // The fault is already spent, so the client's second request for this path gets the
            // next fault or the real answer and does not loop on this one.
            return sendEmpty(302, "Location: /" + QUrl::toPercentEncoding(path, "/") + "\r\n");
        }
        if (path == u"v1/feedback"_s) return request_.method == "POST" ? receiveFeedback() : sendEmpty(405);
        if (!isGet) return sendEmpty(405);
        const QString file = resolve(path);
        if (file.isEmpty()) return sendEmpty(404);
        sendFile(file);
    }

    // Maps a route to a file, or to an empty string when there is none to serve: "v1/model/light"
    // becomes models/light.tar.gz. The tier is checked before it goes into a file name, and the
    // result still passes through fileInFolder.
    QString resolve(const QString& path) const {
        const QString& folder = server_.folder();
        if (path == u"v1/manifest"_s) return fileInFolder(folder, u"manifest.json"_s);
        if (path.startsWith(u"v1/model/"_s)) {
            const QString tier = path.mid(9);
            return TierManifest::isPlainIdentifier(tier)
                       ? fileInFolder(folder, u"models/"_s + tier + u".tar.gz"_s)
                       : QString();
        }
        return fileInFolder(folder, path);
    }

    void receiveFeedback() {
        // With exceptions turned off, malformed JSON yields a discarded value, which is not an
        // object and so gets 400.
        const auto value = nlohmann::json::parse(
            request_.body.constData(), request_.body.constData() + request_.body.size(), nullptr, false);
        if (!value.is_object()) return sendEmpty(400);
        for (const auto& [key, member] : value.items())
            if (!member.is_string()) return sendEmpty(400);
        // An unindented dump escapes line breaks inside strings, so one object takes exactly one
        // line of the file.
        const QByteArray line = QByteArray::fromStdString(value.dump());
        if (!appendFeedback(server_.folder() + u"/.feedback.jsonl"_s, line)) return sendEmpty(500);
        sendEmpty(200);
    }

    void sendFile(const QString& path) {
        const QFileInfo info(path);
        const qint64 size = info.size();
        const QDateTime modified = info.lastModified();
        // Size and modification time in hex, so a change of either gives another tag; a 4096-byte
        // file has a tag starting with "1000-".
        const QByteArray etag = '"' + QByteArray::number(size, 16) + '-' +
                                QByteArray::number(modified.toMSecsSinceEpoch(), 16) + '"';
        const QByteArray lastModified = httpDate(modified);

        int status = 200;
        ByteRange range{0, size - 1};
        const QByteArray rangeHeader = request_.header("range");
        if (!rangeHeader.isEmpty()) {
            const QByteArray ifRange = request_.header("if-range");
            // A client resuming a download names the version it holds. If that is neither this tag
            // nor this date, the range is dropped and the whole file goes out with 200, so parts
            // of two versions are not joined.
            const bool sameFile = ifRange.isEmpty() || ifRange == etag || ifRange == lastModified;
            if (hasFault(Fault::Kind::ignoreRange)) {
                noteFault("ignore-range");
            } else if (sameFile) {
                switch (parseRange(rangeHeader, size, range)) {
                case RangeStatus::none:
                    range = {0, size - 1};
                    break;
                case RangeStatus::satisfiable:
                    status = 206;
                    break;
                case RangeStatus::unsatisfiable:
                    return sendEmpty(416, "Content-Range: bytes */" + QByteArray::number(size) + "\r\n");
                }
            }
        }
        // Both ends are inclusive: 10 to 19 is 10 bytes.
        const qint64 length = size == 0 ? 0 : range.last - range.first + 1;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n" +
                          "Content-Type: " + contentType(path) + "\r\nAccept-Ranges: bytes\r\nETag: " + etag +
                          "\r\nLast-Modified: " + lastModified + "\r\nConnection: close\r\n";
        if (hasFault(Fault::Kind::noLength))
            noteFault("no-length");
        else
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        if (status == 206)
            head += "Content-Range: bytes " + QByteArray::number(range.first) + '-' +
                    QByteArray::number(range.last) + '/' + QByteArray::number(size) + "\r\n";
        head += "\r\n";
        // A HEAD answer has no body to cut, so the fault is spent without being noted. The limit
        // counts from the start of the range: a drop after 50 bytes on "bytes=100-" lets 100 to
        // 149 through.
        if (request_.method != "HEAD" && (hasFault(Fault::Kind::drop) || hasFault(Fault::Kind::stall))) {
            limit_ = fault_->bytes;
            stall_ = fault_->kind == Fault::Kind::stall;
            noteFault((stall_ ? "stall:" : "drop:") + QByteArray::number(limit_));
        }
        // Logged before the body, so the line shows the announced status whatever happens to the
        // transfer later.
        log(status);
        socket_->write(head);
        if (request_.method == "HEAD") return finish();

        file_.setFileName(path);
        if (!file_.open(QIODevice::ReadOnly) || !file_.seek(range.first)) return abortConnection();
        remaining_ = length;
        pump();
    }

    // Feeds the socket in steps: sendFile makes the first call, bytesWritten the later ones as the
    // queue drains. That signal also fires after the response has ended, which the state check
    // ignores.
    void pump() {
        if (state_ != State::streaming && state_ != State::responding) return;
        state_ = State::streaming;
        // A piece is added only below 256 KiB, so less than 320 KiB is ever queued.
        while (remaining_ > 0 && socket_->bytesToWrite() < highWater) {
            qint64 n = std::min(piece, remaining_);
            // With a limit of 100000 the reads are 65536 and 34464 bytes, and the next round stops
            // at 0.
            if (limit_ >= 0) n = std::min(n, limit_);
            if (n == 0) break;
            const QByteArray data = file_.read(n);
            // The file ended before the promised length, so the connection is aborted and the
            // short body does not look complete.
            if (data.isEmpty()) return abortConnection();
            socket_->write(data);
            remaining_ -= data.size();
            if (limit_ >= 0) limit_ -= data.size();
        }
        // Only a limit below the body length cuts it; otherwise remaining_ reaches 0 and the
        // response ends normally. A stalled socket stays open until the client leaves or the idle
        // timer aborts it.
        if (limit_ == 0 && remaining_ > 0) {
            state_ = State::done;
            if (!stall_) socket_->disconnectFromHost(); // what was written still goes out first
            return;
        }
        if (remaining_ == 0) finish();
    }

    // Extra headers must each end in CRLF, since the blank line that closes the head follows
    // directly.
    void sendEmpty(int status, const QByteArray& extraHeaders = {}) {
        state_ = State::done;
        log(status);
        socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n" + extraHeaders + "\r\n");
        socket_->disconnectFromHost();
    }

    void finish() {
        state_ = State::done;
        socket_->disconnectFromHost();
    }

    // Unlike finish(), this throws away bytes still queued in the socket.
    void abortConnection() {
        state_ = State::done;
        socket_->abort();
    }

    bool hasFault(Fault::Kind kind) const { return fault_ && fault_->kind == kind; }
    void noteFault(const QByteArray& name) { faultName_ += (faultName_.isEmpty() ? "" : ",") + name; }

    void log(int status) {
        // Still empty when the request was refused before respond() ran.
        if (logLine_.isEmpty()) logLine_ = "(unparsed request)";
        QByteArray line = logLine_ + " -> " + QByteArray::number(status);
        if (!faultName_.isEmpty()) line += " fault=" + faultName_;
        server_.logLine(line);
    }

    enum class State { head, body, responding, streaming, done };

    BackendServer& server_;
    QTcpSocket* socket_;
    QByteArray buffer_;
    HttpRequest request_;
    State state_ = State::head;
    qint64 bodyLength_ = 0;
    QFile file_;
    // Body bytes not yet read from the file; those queued in the socket no longer count.
    qint64 remaining_ = 0;
    qint64 limit_ = -1; // body bytes a drop or stall fault lets through
    bool stall_ = false;
    QByteArray logLine_;
    std::optional<Fault> fault_; // this request's
    QByteArray faultName_;
    QTimer idle_;
};

} // namespace

BackendServer::BackendServer(QString folder, std::deque<Fault> faults, FILE* log,
                             std::chrono::milliseconds idleTimeout, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), faults_(std::move(faults)), log_(log),
      idleTimeout_(idleTimeout) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, hence the loop. The sockets are
        // children of server_, so connections do not outlive the server they refer to.
        while (QTcpSocket* socket = server_.nextPendingConnection())
            new Connection(*this, socket);
    });
}

bool BackendServer::listen(quint16 port) {
    // Port 0 lets the system choose a free one, which port() then reports.
    return server_.listen(QHostAddress::LocalHost, port);
}

// Say a path has a drop and then a 503. The first GET takes the drop and is remembered; an
// identical GET meets the drop again and leaves the list alone; one with a new range differs,
// clears the record and takes the 503.
BackendServer::Taken BackendServer::takeFault(const QString& path, const QByteArray& line) {
    if (const auto dropped = lastDrop_.constFind(path); dropped != lastDrop_.cend()) {
        if (!line.isEmpty() && dropped->first == line) return {dropped->second, true};
        lastDrop_.erase(dropped);
    }
    const auto it =
        std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) { return f.path == path; });
    if (it == faults_.end()) return {};
    // Copied first, because erase invalidates the iterator.
    const Fault fault = *it;
    faults_.erase(it);
    if (fault.kind == Fault::Kind::drop && !line.isEmpty()) lastDrop_.insert(path, {line, fault});
    return {fault, false};
}

void BackendServer::logLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), log_);
    std::fputc('\n', log_);
    // Flushed line by line so that a reader of the log sees a request as soon as it is logged.
    std::fflush(log_);
}

} // namespace quorvel::backend
