// What a polish tier's card in the first-start flow says of it: name, download size and languages, and
// its speed and accuracy as two ratings. Built-in facts stand until the backend's manifest lists the
// tier, whose entry then overrides what it gives.
#pragma once

#include "quorvel/core/models/RemoteManifest.h"

#include <QString>

#include <optional>

namespace quorvel {

struct TierFacts {
    QString id; // "light" or "flash"
    QString name;
    QString sizeLine;    // "1.0 GB · 6 languages"
    double speed = 0;    // 0 … 1
    double accuracy = 0; // 0 … 1

    friend bool operator==(const TierFacts&, const TierFacts&) = default;

    // Any identifier but "flash" gets Light's facts, its identifier included.
    static TierFacts facts(const QString& tier, const std::optional<RemoteManifest>& manifest);
};

} // namespace quorvel
