#pragma once
// The one-time conversion of a downloaded model folder into the runtime's own int8 form: the
// encoder's dense weights (nine tenths of the model) become int8 rows with a float scale each, the
// quantisation the int8 encoder otherwise applies at every load; every other tensor is copied as it
// is. A converted folder loads with loadModel() like the original and transcribes exactly as the
// original does with the int8 encoder, from about a quarter of the F32 file's size.
//
//   auto status = quorvel::asr::convertModel(downloaded, modelDir, [&](double done) {
//       report(done);
//       return !cancelled;                    // false stops the conversion
//   });
//
// The conversion streams tensor by tensor: it holds one row of weights at a time besides the
// mapped source, whose pages it hands back to the system as it leaves them.
#include <filesystem>
#include <functional>

#include "quorvel/runtime/Result.h"

namespace quorvel::asr {

// runtime::Error code of a conversion stopped by its progress callback.
constexpr int kConversionCancelled = 3001;

// Writes `target`/"model.safetensors" and `target`/"config.json" (each complete or not at all: a
// failed or stopped conversion leaves what was there before) from the model folder `source`, which
// must pass checkModelFolder(). `target` is created when missing and must not be `source`.
// `progress` (optional) receives the fraction of the source read so far.
runtime::Status convertModel(const std::filesystem::path& source, const std::filesystem::path& target,
                             const std::function<bool(double fraction)>& progress = {});

} // namespace quorvel::asr
