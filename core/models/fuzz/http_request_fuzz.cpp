// libFuzzer target: qv-backend's reading of what a client sends, the request head and its Range header.
//
// Input layout: bytes 0-1 give the file size the Range header is read against (in bytes, 0-65535); the
// rest arrives on the connection, in pieces whose lengths the bytes themselves decide (1 to 16 bytes,
// by the value of a piece's first byte).
// What must hold, beside no crash or hang: a head is read the same whether it arrives at once or in
// pieces; once complete, exactly the head and its blank line are taken from the buffer; an incomplete
// head is never more than the limit; a range found satisfiable lies within the file.
#include "../tools/qv-backend/HttpRequest.h"
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using namespace quorvel;
using namespace quorvel::backend;

namespace {

struct Outcome {
    HeadStatus status = HeadStatus::incomplete;
    HttpRequest request;
    QByteArray rest;
};

bool same(const Outcome& a, const Outcome& b) {
    return a.status == b.status && a.rest == b.rest &&
           (a.status != HeadStatus::complete ||
            (a.request.method == b.request.method && a.request.path == b.request.path &&
             a.request.headers == b.request.headers));
}

// Appends the pieces to the buffer one by one, reading after each, as the server does.
Outcome arriving(const QByteArray& stream, bool inPieces) {
    Outcome out;
    QByteArray buffer;
    qsizetype at = 0;
    while (at < stream.size()) {
        const qsizetype piece = inPieces ? 1 + uchar(stream[at]) % 16 : stream.size();
        buffer.append(stream.mid(at, piece));
        at += piece;
        const qsizetype before = buffer.size();
        out.status = parseHead(buffer, out.request);
        if (out.status == HeadStatus::complete) {
            const qsizetype taken = before - buffer.size();
            QV_FUZZ_CHECK(taken >= 4 && stream.indexOf("\r\n\r\n") == taken - 4,
                          "not exactly the head was taken");
            break;
        }
        if (out.status != HeadStatus::incomplete) break;
    }
    // What follows the head stays for the body, the bytes still to arrive included.
    out.rest = out.status == HeadStatus::complete ? buffer + stream.mid(at) : QByteArray();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const qint64 fileSize = qint64(data[0]) << 8 | data[1];
    const QByteArray stream(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));

    const Outcome whole = arriving(stream, false);
    const Outcome pieces = arriving(stream, true);
    QV_FUZZ_CHECK(same(whole, pieces), "a head read otherwise when it arrives in pieces");
    if (whole.status == HeadStatus::incomplete)
        QV_FUZZ_CHECK(stream.size() <= 32 * 1024, "an unbounded head");

    if (whole.status == HeadStatus::complete) {
        ByteRange range;
        const RangeStatus status = parseRange(whole.request.header("range"), fileSize, range);
        if (status == RangeStatus::satisfiable)
            QV_FUZZ_CHECK(range.first >= 0 && range.first <= range.last && range.last < fileSize,
                          "a range outside the file");
    }
    return 0;
}
