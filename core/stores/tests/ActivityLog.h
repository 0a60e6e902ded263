// The recording archive's activity log (recordings/activity.jsonl) as tests of the dictation road read
// it: its records, one a take, in order.
#pragma once

#include "CoreTestSupport.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/stores/DictationRecord.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace quorvel::test {

// Every record the log holds now; a line that is no record gives none in its place.
inline std::vector<std::optional<DictationRecord>> activityRecords() {
    std::vector<std::optional<DictationRecord>> records;
    const QString text =
        QString::fromUtf8(readAll(ModelPaths::appSupport() + QStringLiteral("/recordings/activity.jsonl")));
    for (const QString& line : text.trimmed().split(u'\n', Qt::SkipEmptyParts))
        records.push_back(
            DictationRecord::fromJson(nlohmann::json::parse(line.toStdString(), nullptr, false)));
    return records;
}

} // namespace quorvel::test
