#include "quorvel/core/desktop/FrontmostFallback.h"

#include <QLoggingCategory>

namespace quorvel {
namespace {
Q_LOGGING_CATEGORY(lcFrontmost, "quorvel.frontmost")
} // namespace

FrontmostFallback::FrontmostFallback(FrontmostApplication& compositor, FrontmostApplication& fallback)
    : compositor_(compositor), fallback_(fallback) {}

FrontmostApplication& FrontmostFallback::source() {
    const Serving now = compositor_.isKnown() ? Serving::compositor : Serving::fallback;
    // Said when it changes, not at every take: which source names the applications is what a user
    // reading the log after "the style did not apply" needs.
    if (now != serving_) {
        serving_ = now;
        if (now == Serving::compositor) {
            qCInfo(lcFrontmost) << "The desktop says which application has the focus";
        } else {
            qCInfo(lcFrontmost) << "The desktop does not say which application has the focus: it is read "
                                   "from the accessibility bus";
        }
    }
    return now == Serving::compositor ? compositor_ : fallback_;
}

AppContext FrontmostFallback::current() {
    const AppContext fromCompositor = compositor_.current();
    FrontmostApplication& from = source();
    return &from == &compositor_ ? fromCompositor : from.current();
}

std::optional<quint64> FrontmostFallback::focusedWindow() {
    return source().focusedWindow();
}

bool FrontmostFallback::focusedWindowLate() {
    return source().focusedWindowLate();
}

bool FrontmostFallback::isKnown() {
    return compositor_.isKnown() || fallback_.isKnown();
}

} // namespace quorvel
