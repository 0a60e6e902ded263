/*
 * Converts between raw numbers and onboarding steps and derives sticker numbers and progress,
 * relying on allCases being in raw-value order.
 */
#include "quorvel/core/onboarding/OnboardingStep.h"

namespace quorvel::OnboardingSteps {

std::optional<OnboardingStep> fromRaw(int raw) {
    if (raw < 0 || raw >= static_cast<int>(allCases.size())) return std::nullopt;
    return allCases[static_cast<std::size_t>(raw)];
}

std::optional<int> stickerNumber(OnboardingStep step) {
    if (step == OnboardingStep::welcome || step == OnboardingStep::done) return std::nullopt;
    return rawValue(step) + 1;
}

double progress(OnboardingStep step) {
    // The current step counts as covered, so raw value 0 already gives some progress.
    return static_cast<double>(rawValue(step) + 1) / static_cast<double>(allCases.size());
}

} // namespace quorvel::OnboardingSteps
