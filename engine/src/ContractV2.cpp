#include "quorvel/engine/ContractV2.h"

#include "TokenRatio.h"
#include "Unicode.h"

#include <algorithm>

namespace quorvel::ContractV2 {

namespace {

constexpr std::string_view kInstruction = "Clean up dictated speech into final text.";
constexpr std::string_view kStart = "<|im_start|>";
constexpr std::string_view kEnd = "<|im_end|>";
constexpr std::string_view kEmptyThink = "<think>\n\n</think>\n\n";
constexpr int64_t kMinimumBudget = 512;

FramedPrompt chatml(std::string_view system, const std::string& userText, std::string_view assistantPrefill) {
    FramedPrompt out;
    const auto marker = [&](std::string_view token) {
        out.markers.push_back({out.text.size(), token.size()});
        out.text.append(token);
    };
    out.text.reserve(system.size() + userText.size() + assistantPrefill.size() + 80);
    marker(kStart);
    out.text.append("system\n").append(system);
    marker(kEnd);
    out.text.append("\n");
    marker(kStart);
    out.sharedPrefix = out.text.size(); // everything before the user's turn's role and text
    out.text.append("user\n").append(userText);
    marker(kEnd);
    out.text.append("\n");
    marker(kStart);
    out.text.append("assistant\n").append(assistantPrefill);
    return out;
}

bool isWordSeparator(const icu::UnicodeString& character) {
    if (character.length() != 1) return false;
    const char16_t c = character.charAt(0);
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

} // namespace

TextStyle effectiveStyle(TextCategory category, TextStyle style) {
    return category == TextCategory::code || category == TextCategory::ai ? TextStyle::formal : style;
}

std::string systemPrompt(TextCategory category, TextStyle style, CleanupLevel cleanup) {
    std::string out(kInstruction);
    out.append(" mode=").append(rawValue(category));
    out.append(" style=").append(rawValue(effectiveStyle(category, style)));
    out.append(" cleanup=").append(rawValue(cleanup));
    return out;
}

FramedPrompt chatmlPrompt(TextCategory category, TextStyle style, CleanupLevel cleanup,
                          const std::string& userText) {
    return chatml(systemPrompt(category, style, cleanup), userText, {});
}

FramedPrompt chatmlPromptModelA(TextStyle style, const std::string& userText) {
    std::string system(kInstruction);
    system.append(" style=").append(rawValue(style));
    return chatml(system, userText, kEmptyThink);
}

int64_t maxTokens(int64_t inputWords) {
    return std::max(kMinimumBudget, wordsTimesTokenRatio(inputWords));
}

int64_t maxTokens(const std::string& forInput) {
    return maxTokens(wordCount(forInput));
}

int64_t wordCount(const std::string& text) {
    return static_cast<int64_t>(uni::splitGraphemes(uni::fromUtf8(text), isWordSeparator).size());
}

} // namespace quorvel::ContractV2
