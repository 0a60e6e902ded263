// SHA-256 fed in pieces, so that an archive is hashed while it downloads and a large file is hashed
// without holding it in memory.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    // A copy continues from the same bytes: a download keeps one to resume where it stopped.
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void add(QByteArrayView bytes);
    // The digest of the bytes added so far as 64 lower-case hexadecimal digits; more may be added
    // afterwards.
    QString hexDigest() const;

    // The digest of a file's bytes, read in pieces of 1 MiB; none (and the reason in `error`) when the
    // file cannot be opened or read.
    static std::optional<QString> ofFile(const QString& path, QString* error = nullptr);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace quorvel
