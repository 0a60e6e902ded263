/*
 * Converts one dictation record to a JSON object and back, under the same key names in both
 * directions. Reading is all or nothing: the fields are filled one after another through a reader
 * that is asked once, at the end, whether it went well. A new field therefore has to be added to
 * both functions, and made optional in the reader if records already written lack it.
 */
#include "quorvel/core/stores/DictationRecord.h"

#include "quorvel/core/base/JsonFields.h"

using nlohmann::json;

namespace quorvel {

json DictationRecord::toJson() const {
    using JsonFields::utf8;
    // Strings pass through utf8() because the JSON library keeps text as UTF-8 bytes, not as
    // QString.
    json out{
        {"timestamp", JsonFields::dateValue(timestamp)},
        {"durationSec", durationSec},
        {"appBundleID", utf8(appBundleID)},
        {"appName", utf8(appName)},
        {"windowTitle", utf8(windowTitle)},
        {"mode", utf8(mode)},
        {"style", utf8(style)},
        {"cleanup", utf8(cleanup)},
        {"polishEnabled", polishEnabled},
        {"modeOverrideActive", modeOverrideActive},
        {"detectedLanguage", utf8(detectedLanguage)},
        {"modelRan", modelRan},
        {"polishPath", utf8(polishPath)},
        {"tier", utf8(tier)},
        {"loadWasCold", loadWasCold},
        {"loadMs", loadMs},
        {"generateMs", generateMs},
        {"transcribeMs", transcribeMs},
        {"raw", utf8(raw)},
        {"polished", utf8(polished)},
    };
    // Without a WAV file the key is left out instead of being written as null, and fromJson reads
    // it as optional.
    if (wavFile) out["wavFile"] = utf8(*wavFile);
    if (injected) out["injected"] = true;
    return out;
}

std::optional<DictationRecord> DictationRecord::fromJson(const json& value) {
    JsonFields::ObjectReader r(value);
    DictationRecord d;
    d.timestamp = r.date("timestamp");
    d.wavFile = r.optionalString("wavFile");
    d.durationSec = r.number("durationSec");
    d.appBundleID = r.string("appBundleID");
    d.appName = r.string("appName");
    d.windowTitle = r.string("windowTitle");
    d.mode = r.string("mode");
    d.style = r.string("style");
    d.cleanup = r.string("cleanup");
    d.polishEnabled = r.boolean("polishEnabled");
    d.modeOverrideActive = r.boolean("modeOverrideActive");
    d.detectedLanguage = r.string("detectedLanguage");
    d.modelRan = r.boolean("modelRan");
    d.polishPath = r.string("polishPath");
    d.tier = r.string("tier");
    d.loadWasCold = r.boolean("loadWasCold");
    d.loadMs = r.number("loadMs");
    d.generateMs = r.number("generateMs");
    d.transcribeMs = r.number("transcribeMs");
    d.raw = r.string("raw");
    d.polished = r.string("polished");
    // Asked for only when present, as toJson leaves the key out of ordinary records. contains()
    // answers false for a value that is not an object, so this line is also reached without harm
    // by a failed parse.
    if (value.contains("injected")) d.injected = r.boolean("injected");
    if (!r.ok()) return std::nullopt;
    return d;
}

} // namespace quorvel
