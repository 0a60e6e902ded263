// The HTTP/1.1 request head as qv-backend reads it: one request per connection, no chunked bodies.
#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace quorvel::backend {

struct HttpRequest {
    QByteArray method;
    QString path; // percent-decoded, without the leading "/" and without the query
    std::map<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& lowerName) const;
};

enum class HeadStatus { incomplete, complete, invalid, tooLarge };

// Parses the head at the start of `buffer` once its blank line has arrived; on `complete` the head is
// removed from `buffer` (the body, if any, stays) and `out` is filled.
HeadStatus parseHead(QByteArray& buffer, HttpRequest& out);

// Whether a Host header names the server listening on 127.0.0.1:`port` ("127.0.0.1:PORT" or
// "localhost:PORT"; the port may be left out only for port 80). Any other name, as a page's own
// domain made to point at 127.0.0.1 sends, or no name at all, is not ours.
bool namesLocalServer(const QByteArray& host, quint16 port);

// A single byte range of a file of `size` bytes: "bytes=a-", "bytes=a-b" or "bytes=-n".
struct ByteRange {
    qint64 first = 0;
    qint64 last = 0; // inclusive
};
enum class RangeStatus { none, satisfiable, unsatisfiable };
// `none` for a missing, malformed or multi-range header (the whole file is sent).
RangeStatus parseRange(const QByteArray& header, qint64 size, ByteRange& out);

} // namespace quorvel::backend
