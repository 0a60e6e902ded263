// Packs a model folder as a tier archive (FOLDER/models/<tier>.tar.gz, one top-level folder named
// after the tier) and records it in FOLDER/manifest.json with its size and SHA-256, so that
// `qv-backend serve FOLDER` offers it.
#pragma once

#include <QString>

#include <optional>

namespace quorvel::backend {

struct PackRequest {
    QString modelFolder;
    QString tier;
    QString version;
    QString outFolder;
    QString displayName; // empty: the tier with a capital first letter
    std::optional<QString> blurb;
};

struct PackResult {
    QString archive;
    qint64 bytes = 0;
    qint64 unpackedBytes = 0;
    QString sha256;
};

// None, with the reason in `error`, when the folder is no model folder or a file cannot be written.
std::optional<PackResult> packTier(const PackRequest& request, QString& error);

} // namespace quorvel::backend
