/*
 * Turns the raw bytes of a request head into method, path and headers, and judges the Host and
 * Range values. It keeps no state: the caller owns the buffer and calls parseHead again as bytes
 * arrive, until the result is no longer incomplete. Bad input comes back as a status or false.
 */
#include "HttpRequest.h"

#include <QList>
#include <QUrl>

namespace quorvel::backend {
namespace {

constexpr qsizetype maxHead = 32 * 1024;

bool parseNumber(QByteArrayView text, qint64& out) {
    // Eighteen digits always fit in a qint64; signs and spaces fail the digit check.
    if (text.isEmpty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    bool ok = false;
    out = text.toLongLong(&ok);
    return ok;
}

} // namespace

QByteArray HttpRequest::header(const QByteArray& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? QByteArray() : it->second;
}

HeadStatus parseHead(QByteArray& buffer, HttpRequest& out) {
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return buffer.size() > maxHead ? HeadStatus::tooLarge : HeadStatus::incomplete;
    if (end > maxHead) return HeadStatus::tooLarge;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // The 4 is the blank line's CRLF pair; what stays in the buffer is the start of the body.
    buffer.remove(0, end + 4);

    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) return HeadStatus::invalid;
    out.method = requestLine[0];
    QByteArray target = requestLine[1];
    if (!target.startsWith('/')) return HeadStatus::invalid;
    // The query is cut before decoding, so an encoded %3F stays part of the path.
    if (const qsizetype q = target.indexOf('?'); q >= 0) target.truncate(q);
    out.path = QUrl::fromPercentEncoding(target.mid(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return HeadStatus::invalid;
        // A repeated name keeps its last value.
        out.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
    }
    return HeadStatus::complete;
}

bool namesLocalServer(const QByteArray& host, quint16 port) {
    const QByteArray lower = host.toLower();
    for (const QByteArrayView name : {QByteArrayView("127.0.0.1"), QByteArrayView("localhost")}) {
        if (lower == name.toByteArray() + ':' + QByteArray::number(port)) return true;
        if (port == 80 && lower == name) return true;
    }
    return false;
}

RangeStatus parseRange(const QByteArray& header, qint64 size, ByteRange& out) {
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes=") || value.contains(',')) return RangeStatus::none;
    const QByteArray spec = value.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0) return RangeStatus::none;
    const QByteArray a = spec.left(dash).trimmed();
    const QByteArray b = spec.mid(dash + 1).trimmed();
    qint64 first = 0, last = 0;
    if (a.isEmpty()) { // the last n bytes
        qint64 n = 0;
        if (!parseNumber(b, n)) return RangeStatus::none;
        if (n == 0 || size == 0) return RangeStatus::unsatisfiable;
        // Of 1000 bytes, "bytes=-200" gives 800 to 999 and "bytes=-5000" the whole file.
        out = {std::max<qint64>(0, size - n), size - 1};
        return RangeStatus::satisfiable;
    }
    if (!parseNumber(a, first)) return RangeStatus::none;
    if (b.isEmpty())
        last = size - 1;
    else if (!parseNumber(b, last) || last < first)
        return RangeStatus::none;
    // Of 1000 bytes, "bytes=1000-" is unsatisfiable, while "bytes=900-2000" is cut to 900 to 999.
    // An empty file satisfies no range.
    if (first >= size) return RangeStatus::unsatisfiable;
    out = {first, std::min(last, size - 1)};
    return RangeStatus::satisfiable;
}

} // namespace quorvel::backend
