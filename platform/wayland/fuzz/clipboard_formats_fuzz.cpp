// libFuzzer target: the clipboard's content as another program offers it on Wayland (its list of
// formats, and each format's bytes through a pipe), read for the snapshot that is put back after a
// dictation.
//
// Input layout: a list of offered formats, each: name length | name | how its pipe goes (0: the bytes,
// then the end; 1: no pipe; 2: the bytes, and the end never comes) | bytes length | bytes.
// What must hold, beside no crash or hang: the snapshot holds the content formats in the order offered,
// each once with exactly its bytes, up to the first that does not arrive; nothing after it.
#include "FuzzSupport.h"
#include "PipeTransfer.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::wayland;

namespace {

struct Offer {
    QString format;
    int how = 0;
    QByteArray bytes;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool atEnd() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    QByteArray counted() {
        const size_t n = std::min<size_t>(byte(), size_ - std::min(at_, size_));
        QByteArray out(reinterpret_cast<const char*>(data_ + at_), qsizetype(n));
        at_ += n;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    std::vector<Offer> offers;
    QStringList offered;
    while (!in.atEnd()) {
        Offer offer;
        offer.format = QString::fromUtf8(in.counted());
        offer.how = in.byte() % 3;
        offer.bytes = in.counted();
        offered << offer.format;
        offers.push_back(offer);
    }

    // The snapshot expected: what each format's first offer brings, until one fails.
    PasteboardSnapshot expected;
    for (const Offer& offer : offers) {
        if (!isPasteboardContentFormat(offer.format) || bytesOf(expected, offer.format)) continue;
        if (offer.how != 0) break;
        expected.emplace_back(offer.format, offer.bytes);
    }

    std::vector<int> open; // write ends of pipes that never end
    std::size_t next = 0;  // the offer the next open is for: formats are opened in order
    const PasteboardSnapshot snapshot =
        readFormats(offered, 20, [&](const QString& format, const QDeadlineTimer&) -> int {
            while (next < offers.size() && offers[next].format != format)
                ++next;
            QV_FUZZ_CHECK(next < offers.size(), "a format opened that was not offered");
            const Offer& offer = offers[next++];
            if (offer.how == 1) return -1;
            int fds[2];
            QV_FUZZ_CHECK(::pipe2(fds, O_CLOEXEC) == 0, "pipe");
            QV_FUZZ_CHECK(::write(fds[1], offer.bytes.constData(), size_t(offer.bytes.size())) ==
                              offer.bytes.size(),
                          "pipe");
            if (offer.how == 2)
                open.push_back(fds[1]);
            else
                ::close(fds[1]);
            return fds[0];
        });
    for (int fd : open)
        ::close(fd);
    QV_FUZZ_CHECK(snapshot == expected, "the snapshot is not the content as offered");
    return 0;
}
