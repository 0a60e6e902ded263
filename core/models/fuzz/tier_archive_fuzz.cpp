// libFuzzer target: a tier archive as the backend (or whoever answers in its place) may send it, put in
// as the tier "flash" the way a finished download is.
//
// Input layout: byte 0 even: the rest describes entries, written as a gzip-compressed tar stream with
// libarchive; odd: the rest is the archive file itself. Byte 1 (described archives) cuts the stream
// short: n > 0 keeps n/256 of it. Each described entry is
//   kind (file, folder, symbolic link, hard link, FIFO, sparse file) | name length | name |
//   kind's part: content length | content (file); target length | target (links);
//   two bytes of claimed size in KiB | data length | data (sparse file)
// What must hold, beside no crash or hang: an install either fails with its reason or leaves exactly
// models/llm/flash holding only folders and plain files within the limits, and never a staging folder;
// nothing is written outside the scratch folder.
#include "CoreFuzzSupport.h"
#include "TarGzBuilder.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/models/LLMInstaller.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace quorvel;
using namespace Qt::StringLiterals;

namespace {

const LLMInstaller::Limits limits{64 * 1024, 32};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool atEnd() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    QByteArray bytes(size_t n) {
        n = std::min(n, size_ - std::min(at_, size_));
        QByteArray out(reinterpret_cast<const char*>(data_ + at_), qsizetype(n));
        at_ += n;
        return out;
    }
    QByteArray counted() { return bytes(byte()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// libarchive's pax writer (3.6.2) reads before its buffer when it names the data of a sparse entry
// whose name, up to its first zero byte, is only slashes and dots: such a name gets a letter in front.
// The installer only reads archives; this spares the fuzzer a fault of the writer that makes them.
QByteArray writableSparseName(const QByteArray& name) {
    const QByteArray text(name.constData());
    const bool onlySlashesAndDots =
        std::all_of(text.begin(), text.end(), [](char c) { return c == '/' || c == '.'; });
    return onlySlashesAndDots ? "s" + text : name;
}

void describe(Reader& in, test::TarGzBuilder& out) {
    while (!in.atEnd()) {
        const int kind = in.byte() % 6;
        const QByteArray name = in.counted();
        switch (kind) {
        case 0:
            out.file(name, in.counted());
            break;
        case 1:
            out.folder(name);
            break;
        case 2:
            out.symlink(name, in.counted());
            break;
        case 3:
            out.hardlink(name, in.counted());
            break;
        case 4:
            out.fifo(name);
            break;
        default: {
            const qint64 kib = qint64(in.byte()) << 8 | in.byte();
            out.sparse(writableSparseName(name), kib * 1024, in.counted());
            break;
        }
        }
    }
}

// Writes the archive the input stands for; false when libarchive would not write it as described.
bool writeArchive(const QString& path, const uint8_t* data, size_t size) {
    if (data[0] % 2 == 1)
        return fuzz::writeFile(path,
                               QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)));
    Reader in(data + 1, size - 1);
    const uint8_t cut = in.byte();
    {
        test::TarGzBuilder builder(path);
        describe(in, builder);
        if (!builder.close()) return false;
    }
    if (cut > 0) {
        QFile file(path);
        if (!file.resize(file.size() * cut / 256)) return false;
    }
    return true;
}

void checkInstalled(const QString& llm) {
    const QStringList left =
        QDir(llm).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QV_FUZZ_CHECK(left == QStringList{u"flash"_s}, left.join(u' ').toStdString());
    const QString tier = llm + u"/flash"_s;
    QV_FUZZ_CHECK(QFileInfo(tier).isDir() && !QFileInfo(tier).isSymLink(), "the tier is not a folder");
    qint64 bytes = 0;
    int entries = 0;
    QDirIterator it(tier, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        QV_FUZZ_CHECK(!info.isSymLink() && (info.isDir() || info.isFile()), info.filePath().toStdString());
        if (info.isFile()) bytes += info.size();
        ++entries;
    }
    // The tokenizer configuration may be written beside what the archive held.
    QV_FUZZ_CHECK(bytes <= limits.maxBytes + 4096, "more bytes than the limit");
    QV_FUZZ_CHECK(entries <= limits.maxEntries + 1, "more entries than the limit");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const fuzz::FuzzHome home;
    home.reset();
    const QString archive = home.path() + u"/download/flash.tar.gz"_s;
    QDir().mkpath(QFileInfo(archive).absolutePath());
    if (writeArchive(archive, data, size)) {
        const QString llm = ModelPaths::llm();
        QDir().mkpath(llm);
        const auto failure = LLMInstaller::unpackAndInstall(archive, u"flash"_s, limits);
        if (failure) {
            QV_FUZZ_CHECK(!failure->message().isEmpty(), "a failure without a caption");
            QV_FUZZ_CHECK(failure->kind != LLMInstaller::InstallError::Kind::tarFailed ||
                              !failure->detail.isEmpty(),
                          "an archive refused without a reason");
            const QStringList left =
                QDir(llm).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            QV_FUZZ_CHECK(left.isEmpty(), left.join(u' ').toStdString());
        } else {
            checkInstalled(llm);
        }
        QV_FUZZ_CHECK(QFileInfo(archive).isFile(), "the archive is gone");
    }
    home.check();
    return 0;
}
