#include "quorvel/panes/Panes.h"

#include "AppStylesView.h"
#include "ModelsView.h"
#include "StyleView.h"
#include "UpdatesView.h"
#include "VocabularyView.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/shell/PaneViews.h"

namespace quorvel {

void installPanes(PaneViews& views, const PaneServices& services) {
    if (services.updates && services.tierDownloads) {
        views.set(Pane::models, [services] { return new ModelsView(services); });
        views.set(Pane::updates, [services] { return new UpdatesView(services); });
    }
    AppState* state = &services.state;
    views.set(Pane::style, [state] { return new StyleView(*state); });
    views.set(Pane::apps, [state] { return new AppStylesView(*state); });
    views.set(Pane::vocabulary, [state] { return new VocabularyView(*state, state->vocabulary()); });
}

} // namespace quorvel
