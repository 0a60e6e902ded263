#include "quorvel/panes/Panes.h"

#include "TranscribeView.h"
#include "quorvel/core/base/Clock.h"
#include "quorvel/shell/PaneViews.h"

namespace quorvel {

void installPanes(PaneViews& views, const PaneServices& services) {
    AppState* state = &services.state;
    views.set(Pane::transcribe, [state] { return new TranscribeView(*state, Clock::system()); });
}

} // namespace quorvel
