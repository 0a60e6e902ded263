// How the small stores write and read their whole-file JSON state.
#pragma once

#include "quorvel/core/base/Clock.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace quorvel::JSONFileStore {

// Pretty-printed text in the stored key order. Creates the parent folders and replaces the file
// atomically. Nothing is written (and no folder created) when the value cannot be encoded.
// Stores ignore the result; it is there for tests.
bool writeAtomically(const nlohmann::json& value, const QString& path);

enum class ReadStatus {
    ok,
    missing, // nothing at the path, or something that is not a regular file
    empty,   // zero bytes
    damaged, // unreadable or not JSON
};

struct ReadResult {
    ReadStatus status = ReadStatus::missing;
    nlohmann::json value;
};

ReadResult read(const QString& path);

} // namespace quorvel::JSONFileStore

namespace quorvel {

// One store's file. Remembers whether the file failed to load, so that the first save over it keeps
// the damaged file aside ("<name>.corrupt-<stamp>") instead of destroying what it may still hold.
class StoreFile {
public:
    explicit StoreFile(QString path, Clock& clock = Clock::system());

    const QString& path() const { return path_; }

    // Reads and decodes the file; none when it is missing, empty, damaged or does not decode.
    // Also removes what a killed write left behind: a store's file has one writer, this process.
    template <class T>
    std::optional<T> load(const std::function<std::optional<T>(const nlohmann::json&)>& decode) {
        removeStaleTemporaries();
        const auto result = JSONFileStore::read(path_);
        if (result.status != JSONFileStore::ReadStatus::ok) {
            damaged_ = result.status == JSONFileStore::ReadStatus::damaged;
            return std::nullopt;
        }
        std::optional<T> value = decode(result.value);
        damaged_ = !value.has_value();
        return value;
    }

    bool save(const nlohmann::json& value);

    // For "delete all data": the damaged file and every copy kept aside earlier hold the user's
    // text too, so they are removed instead of kept.
    void discardKeptAside();

private:
    void removeStaleTemporaries();

    QString path_;
    Clock& clock_;
    bool damaged_ = false;
};

} // namespace quorvel
