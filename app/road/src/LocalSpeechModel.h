// A speech model already in the runtime's layout, in a folder a maintainer or a test names: present
// when its two files are, never fetched or converted.
#pragma once

#include "quorvel/core/speech/SpeechModelInstaller.h"

#include <QFileInfo>

namespace quorvel {

class LocalSpeechModel final : public SpeechModelInstaller {
public:
    bool isInstalled(const QString& folder) const override {
        return QFileInfo(folder + QStringLiteral("/config.json")).isFile() &&
               QFileInfo(folder + QStringLiteral("/model.safetensors")).isFile();
    }
    Outcome install(const QString& folder, const Progress& progress, const CancellationToken&) override {
        if (!isInstalled(folder))
            return {QStringLiteral("There is no speech model in %1.").arg(folder), {}, false};
        if (progress) progress(1.0, Phase::compiling);
        return {std::nullopt, folder, false};
    }
    qint64 expectedBytes() const override { return 0; }
};

} // namespace quorvel
