#include "quorvel/engine/ServingSandwich.h"

#include "quorvel/engine/ContractV2.h"

#include "Unicode.h"

namespace quorvel {

std::string ServingSandwich::runPure(const std::string& raw, TextCategory category, TextStyle style,
                                     CleanupLevel cleanup, const std::optional<std::string>& /*lang*/,
                                     const ModelCallback& generate) const {
    // The prompt makes the style effective itself (formal for code and AI).
    const FramedPrompt prompt = ContractV2::chatmlPrompt(category, style, cleanup, raw);
    std::string completion;
    try {
        completion = generate(prompt, ContractV2::maxTokens(raw));
    } catch (...) {
        // Polish is best effort: whatever the model did, the user still gets what they said.
        return raw;
    }
    const std::string answer = cutAnswer(completion);
    if (answer.empty() || isDegenerate(raw, answer)) return raw;
    return answer;
}

std::string ServingSandwich::cutAnswer(const std::string& completion) {
    // Lenient decoding: a model that emits broken UTF-8 must not leak it into the user's text.
    icu::UnicodeString text = uni::fromUtf8(completion);
    static const icu::UnicodeString thinkEnd(u"</think>");
    if (const int32_t at = text.lastIndexOf(thinkEnd); at >= 0) text.remove(0, at + thinkEnd.length());
    for (const char16_t* marker : {u"<|im_end|>", u"<|endoftext|>", u"<|im_start|>"})
        if (const int32_t at = text.indexOf(icu::UnicodeString(marker)); at >= 0) text.truncate(at);
    return uni::toUtf8(uni::trimWhiteSpace(text));
}

} // namespace quorvel
