// The frontmost application from the compositor where it says, else from a second source (the
// accessibility bus): one view for the takes and the insertions' window check. Main thread only.
#pragma once

#include "quorvel/core/desktop/AppContext.h"

namespace quorvel {

class FrontmostFallback final : public FrontmostApplication {
public:
    // Both outlive this.
    FrontmostFallback(FrontmostApplication& compositor, FrontmostApplication& fallback);

    // The compositor is asked first in every case: a compositor that answers only later (a shell
    // that refused, or has not answered yet) is asked again by its own current().
    AppContext current() override;
    std::optional<quint64> focusedWindow() override;
    bool focusedWindowLate() override;
    bool isKnown() override;

private:
    FrontmostApplication& source();

    FrontmostApplication& compositor_;
    FrontmostApplication& fallback_;
    enum class Serving { none, compositor, fallback } serving_ = Serving::none;
};

} // namespace quorvel
