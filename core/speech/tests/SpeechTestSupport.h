// Shared by the speech service tests: the speech runtime's tiny fixture models and their test clip,
// and waiting on the main event loop for a completion.
#pragma once

#include "CoreTestSupport.h"
#include "WaitUntil.h"
#include "quorvel/asr/Recogniser.h"
#include "quorvel/runtime/SafeTensors.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace quorvel::test {

inline QString asrFixture(const char* name) {
    return QString::fromUtf8(QV_ASR_TEST_DATA) + u"/models/" + QLatin1StringView(name);
}

// The clip the fixture "mixed" was made for (25,600 samples).
inline std::vector<float> testClip() {
    auto store = runtime::TensorStore::openFile(QV_ASR_TEST_DATA "/expected/mixed.safetensors");
    if (!store) return {};
    const auto* audio = store->find("audio");
    return audio ? audio->toFloats() : std::vector<float>{};
}

// What the runtime itself makes of the clip with a folder's model, loaded as the service loads it.
inline std::string runtimeTranscript(const QString& folder) {
    auto model = asr::loadModel(folder.toStdString(), asr::defaultLoadParams());
    if (!model) return "load failed: " + model.error();
    asr::Recogniser recogniser(*model);
    asr::DecoderState state(2);
    auto result = recogniser.transcribe(testClip(), state);
    return result ? result->text : "failed: " + result.error();
}

// A completion of type T, delivered later on the main thread.
template <class T> struct Awaited {
    std::optional<T> value;
    std::function<void(T)> callback() {
        return [this](T v) { value = std::move(v); };
    }
    bool wait(int limitMs = 30'000) {
        return waitUntil([this] { return value.has_value(); }, limitMs);
    }
};

} // namespace quorvel::test
