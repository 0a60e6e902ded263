// The polish prompt's parameters for a take: its writing style's, the style chosen for the category of
// the application the take is for.
#pragma once

#include "quorvel/core/desktop/AppContext.h"
#include "quorvel/core/state/StateEnums.h"
#include "quorvel/engine/TextParameters.h"

namespace quorvel {

class AppState;

// The three parameters of the polish prompt.
struct PipelineParams {
    TextCategory category;
    TextStyle style;
    CleanupLevel cleanup;

    friend bool operator==(const PipelineParams&, const PipelineParams&) = default;
};

// A writing style's parameters.
PipelineParams pipelineParams(WritingStyle style);
// The parameters for a take's target: its category's style as the application state resolves it
// (the menu's pick first, then the category's setting, then the default style); those of `general`
// when the state is gone.
PipelineParams resolvePipelineParams(const AppContext& context, const AppState* state);

} // namespace quorvel
