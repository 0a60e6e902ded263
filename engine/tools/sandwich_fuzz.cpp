// libFuzzer target: the full sandwich, and its think-block variant, on arbitrary bytes with a canned
// model answer. Run it with `make fuzz` (FUZZ_SECONDS=600 for ten minutes).
//
// Input layout: byte 0 picks the category and style, byte 1 the language and clean-up level; the rest
// is the raw transcript, up to the first NUL byte, and the model's answer after it (the transcript
// itself when there is no NUL).
#include "quorvel/engine/ServingSandwich.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const std::array<TextCategory, 6> categories = {TextCategory::personal, TextCategory::work,
                                                           TextCategory::email,    TextCategory::other,
                                                           TextCategory::code,     TextCategory::ai};
    static const std::array<TextStyle, 4> styles = {TextStyle::formal, TextStyle::casual,
                                                    TextStyle::veryCasual, TextStyle::excited};
    static const std::array<CleanupLevel, 4> levels = {CleanupLevel::off, CleanupLevel::light,
                                                       CleanupLevel::medium, CleanupLevel::high};
    static const std::array<std::optional<std::string>, 8> langs = {"en", "sv", "de", "es",
                                                                    "fr", "pt", "",   std::nullopt};

    const TextCategory category = categories[data[0] % categories.size()];
    const TextStyle style = styles[(data[0] / categories.size()) % styles.size()];
    const auto& lang = langs[data[1] % langs.size()];
    const CleanupLevel cleanup = levels[(data[1] / langs.size()) % levels.size()];

    const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const auto nul = rest.find('\0');
    const std::string raw = rest.substr(0, nul);
    const std::string answer = nul == std::string::npos ? rest : rest.substr(nul + 1);

    static const ServingSandwich sandwich{QuorvelPipeline({"Quorvel", "Kubernetes", "iOS"})};
    const ModelCallback canned = [&](const FramedPrompt&, int64_t) { return answer; };
    volatile size_t sink = sandwich.run(raw, category, style, cleanup, lang, canned).size();
    sink = sink + sandwich.runModelA(raw, category, style, cleanup, lang, canned).size();
    (void)sink;
    return 0;
}
