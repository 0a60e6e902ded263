// What the archive keeps of one take: written as the metadata file and as the activity-log line.
#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace quorvel {

struct DictationRecord {
    QDateTime timestamp;            // when the coordinator built the record
    std::optional<QString> wavFile; // "audio/<stamp>.wav", set only by the archive
    double durationSec = 0;
    QString appBundleID;
    QString appName;
    QString windowTitle;
    QString mode;
    QString style;
    QString cleanup;
    bool polishEnabled = false;
    bool modeOverrideActive = false;
    QString detectedLanguage;
    bool modelRan = false;
    QString polishPath;
    QString tier;
    bool loadWasCold = false;
    double loadMs = 0;
    double generateMs = 0;
    double transcribeMs = 0;
    QString raw;
    QString polished;
    bool injected = false; // pushed in through the developer hook by another program, not dictated

    // The members; "wavFile" only when set, "injected" only when true. Not writable when the timestamp
    // has no ISO 8601 form.
    nlohmann::json toJson() const;
    // Every key required except "wavFile" and "injected".
    static std::optional<DictationRecord> fromJson(const nlohmann::json& value);

    friend bool operator==(const DictationRecord&, const DictationRecord&) = default;
};

} // namespace quorvel
