/*
 * Computes SHA-256 through OpenSSL, piece by piece. add feeds bytes into a running context, and
 * hexDigest reads the result without ending it, so adding can go on afterwards. ofFile streams a
 * file through the same two steps.
 */
#include "quorvel/core/base/Sha256.h"

#include <QFile>

#include <openssl/evp.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace quorvel {

struct Sha256::Context {
    // A failed allocation leaves null here; the constructors test for it and throw.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {

// OpenSSL fails these only when it is out of memory or broken; neither is an input error.
void check(int ok) {
    if (ok != 1) throw std::runtime_error("OpenSSL SHA-256 failed");
}

} // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (!context_->ctx) throw std::bad_alloc();
    check(EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr));
}

// Defaulted here because destroying the pointer needs the complete Context.
Sha256::~Sha256() = default;

Sha256::Sha256(const Sha256& other) : context_(std::make_unique<Context>()) {
    if (!context_->ctx) throw std::bad_alloc();
    // Copies the running state, so both hashes continue independently from the same bytes.
    check(EVP_MD_CTX_copy_ex(context_->ctx, other.context_->ctx));
}

Sha256& Sha256::operator=(const Sha256& other) {
    if (this != &other) check(EVP_MD_CTX_copy_ex(context_->ctx, other.context_->ctx));
    return *this;
}

// A moved-from hash has no context: destroy it or move another into it, but do not call add or
// hexDigest.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::add(QByteArrayView bytes) {
    if (!bytes.isEmpty())
        check(EVP_DigestUpdate(context_->ctx, bytes.data(), static_cast<size_t>(bytes.size())));
}

QString Sha256::hexDigest() const {
    // Finishing consumes a context, so a copy is finished and this one stays open.
    Sha256 copy(*this);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(copy.context_->ctx, digest, &length));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex());
}

std::optional<QString> Sha256::ofFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    // 1 MiB at a time, so memory use does not grow with the file.
    constexpr qint64 piece = 1 << 20;
    Sha256 hash;
    QByteArray buffer(piece, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), piece);
        // A read error must not pass for the end of the file, or the digest would cover only part
        // of it.
        if (n < 0) {
            if (error) *error = file.errorString();
            return std::nullopt;
        }
        if (n == 0) break;
        hash.add(QByteArrayView(buffer.constData(), n));
    }
    return hash.hexDigest();
}

} // namespace quorvel
