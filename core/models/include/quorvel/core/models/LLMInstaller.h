// Turns a verified tier archive (a gzip-compressed tar file) into the tier's folder models/llm/<tier>.
//
// The archive is read twice with libarchive: first every entry is checked and nothing is written
// (only plain files and folders, no absolute names and no "..", no links, devices or FIFOs, at most
// maxEntries entries and maxBytes bytes in all); then it is unpacked into a hidden staging folder
// beside the tier folders. The tier's folder is swapped in with one rename, so the installed tier
// keeps working until the new one is complete, and an install that fails or is interrupted changes
// nothing.
//
// Blocking: run it off the main thread. One install at a time per tier.
#pragma once

#include <QString>

#include <optional>

namespace quorvel::LLMInstaller {

struct InstallError {
    enum class Kind {
        tarFailed,        // the archive is refused, damaged or not a gzip-compressed tar file
        checksumMismatch, // reported by the download manager
        emptyArchive,
        fileSystem, // the platform's description of a folder or file operation that failed
    };
    Kind kind = Kind::tarFailed;
    int status = 0;      // tarFailed: the exit status tar gives for the same failure
    QString fileMessage; // fileSystem
    QString detail;      // why an archive was refused; for logs and tests, never shown

    // The caption the user sees.
    QString message() const;
};

struct Limits {
    qint64 maxBytes = 0; // total of the files' sizes
    int maxEntries = 0;
};
// The manifest's unpacked size with a margin, or a fixed cap when it gives none.
Limits limitsFor(std::optional<qint64> unpackedBytes);

// Checks every entry, then unpacks into `folder` (which exists and is empty).
std::optional<InstallError> unpack(const QString& archive, const QString& folder, const Limits& limits);

// Gives "tokenizer_config.json" in `folder` the class "PreTrainedTokenizer" when it names none, an
// empty one, one that is not a string, or "TokenizersBackend"; any other class is left alone, and so
// is a file that is missing or not a JSON object. Never fails.
void normalizeTokenizerConfig(const QString& folder);

// Unpacks into models/llm/.unpack-<tier>-<UUID>, takes the archive's one top-level folder (or the
// staging folder itself when the files lie at the top level; hidden entries do not count) as the
// model, normalises its tokenizer configuration and swaps it in as models/llm/<tier>. The staging
// folder, and with it the replaced install, is removed whatever happens. The archive stays.
std::optional<InstallError> unpackAndInstall(const QString& archive, const QString& tier,
                                             const Limits& limits);

// Removes staging and replaced folders that an interrupted install left in models/llm/; a replaced
// folder whose tier folder is missing is put back as the tier's folder instead.
void removeLeftovers();

} // namespace quorvel::LLMInstaller
