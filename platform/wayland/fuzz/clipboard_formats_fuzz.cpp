// libFuzzer target: the clipboard's content as another program offers it on Wayland (its list of
// formats, and each format's bytes through a pipe), read for the snapshot that is put back after a
// dictation.
//
// Input layout: a list of offered formats, each: name length | name | how its pipe goes (0: the bytes,
// then the end; 1: no pipe; 2: the bytes, and the end never comes) | bytes length | bytes.
// What must hold, beside no crash or hang: each content format is read once, in the order offered, and
// the snapshot holds exactly the bytes of those whose pipe ends, in that order; the others are left out.
#include "FuzzSupport.h"
#include "PipeTransfer.h"

#include <QCoreApplication>

#include <algorithm>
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

    // The formats read: each content format once, in the order offered, through its first offer.
    const QStringList formats = formatsToRead(offered);
    for (qsizetype i = 0; i < formats.size(); ++i) {
        QV_FUZZ_CHECK(isPasteboardContentFormat(formats[i]) && offered.contains(formats[i]),
                      "a format not offered");
        QV_FUZZ_CHECK(formats.indexOf(formats[i]) == i, "a format read twice");
    }
    // The snapshot expected: every format whose pipe brings its bytes and ends, in that order; one that
    // has no pipe or never ends is left out, and the others are kept.
    PasteboardSnapshot expected;
    std::vector<std::pair<QString, int>> pipes;
    std::vector<int> open; // write ends of pipes that never end
    for (const QString& format : formats) {
        const Offer& offer =
            *std::find_if(offers.begin(), offers.end(), [&](const Offer& o) { return o.format == format; });
        if (offer.how == 1) continue;
        int fds[2];
        QV_FUZZ_CHECK(::pipe2(fds, O_CLOEXEC) == 0, "pipe");
        QV_FUZZ_CHECK(::write(fds[1], offer.bytes.constData(), size_t(offer.bytes.size())) ==
                          offer.bytes.size(),
                      "pipe");
        if (offer.how == 2) {
            open.push_back(fds[1]);
        } else {
            ::close(fds[1]);
            expected.emplace_back(format, offer.bytes);
        }
        pipes.emplace_back(format, fds[0]);
    }
    const PasteboardSnapshot snapshot = readPipes(pipes, 20, 1 << 20);
    for (int fd : open)
        ::close(fd);
    QV_FUZZ_CHECK(snapshot == expected, "the snapshot is not the content as offered");
    return 0;
}
