// The first-start flow's seven steps, in the order the user walks them.
#pragma once

#include <array>
#include <optional>

namespace quorvel {

enum class OnboardingStep { welcome, permissions, speechModel, polishModels, tryIt, pillChoice, done };

namespace OnboardingSteps {

inline constexpr std::array allCases{OnboardingStep::welcome,     OnboardingStep::permissions,
                                     OnboardingStep::speechModel, OnboardingStep::polishModels,
                                     OnboardingStep::tryIt,       OnboardingStep::pillChoice,
                                     OnboardingStep::done};

constexpr int rawValue(OnboardingStep step) {
    return static_cast<int>(step);
}
// 0 to 6; none for any other number.
std::optional<OnboardingStep> fromRaw(int raw);
// The number on the step's sticker (the welcome step counting as 1); none for welcome and done.
std::optional<int> stickerNumber(OnboardingStep step);
// How far along the flow is while the step shows: (raw value + 1) over the number of steps.
double progress(OnboardingStep step);

} // namespace OnboardingSteps
} // namespace quorvel
