/*
 * Turns a writing style, or the style resolved for the target application, into the category, text
 * style and cleanup level for the polish.
 */
#include "quorvel/core/dictation/PipelineParameters.h"

#include "quorvel/core/desktop/AppCategoryRules.h"
#include "quorvel/core/state/AppState.h"

namespace quorvel {

PipelineParams pipelineParams(WritingStyle style) {
    // Indexed by the style's number, so the rows must follow the order of WritingStyle and a new
    // style needs its own row.
    static const PipelineParams table[] = {
        {TextCategory::other, TextStyle::formal, CleanupLevel::light},     // general
        {TextCategory::personal, TextStyle::casual, CleanupLevel::light},  // casual
        {TextCategory::personal, TextStyle::excited, CleanupLevel::light}, // excited
        {TextCategory::email, TextStyle::formal, CleanupLevel::medium},    // formal
    };
    return table[static_cast<int>(style)];
}

PipelineParams resolvePipelineParams(const AppContext& context, const AppState* state) {
    // Without a state the application is not looked at.
    if (!state) return pipelineParams(WritingStyle::general);
    return pipelineParams(state->resolvedStyle(AppCategoryRules::category(context)));
}

} // namespace quorvel
