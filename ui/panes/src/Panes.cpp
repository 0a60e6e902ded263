/*
 * Registers a factory for each pane with PaneViews, so the choice of constructor arguments for
 * every view is made in this one place. The factories capture either a copy of the services or
 * plain pointers to the state and clock.
 */
#include "quorvel/panes/Panes.h"

#include "AdvancedPane.h"
#include "AppStylesView.h"
#include "DictationPane.h"
#include "HistoryView.h"
#include "HomeView.h"
#include "ModelsView.h"
#include "PrivacyPane.h"
#include "StyleView.h"
#include "TranscribeView.h"
#include "UpdatesView.h"
#include "VocabularyView.h"
#include "quorvel/core/base/Clock.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/shell/PaneViews.h"

namespace quorvel {

// The state and the clock must outlive `views`, because the factories keep their addresses.
void installPanes(PaneViews& views, const PaneServices& services) {
    AppState* state = &services.state;
    views.set(Pane::dictation, [services] { return new DictationPane(services); });
    views.set(Pane::advanced, [state] { return new AdvancedPane(*state); });
    views.set(Pane::privacy, [state] { return new PrivacyPane(*state); });
    // Without a clock in the services, the three panes that take one use the system clock.
    Clock* clock = services.clock ? services.clock : &Clock::system();
    views.set(Pane::home, [state, clock] { return new HomeView(*state, *clock); });
    views.set(Pane::history, [state, clock] { return new HistoryView(*state, *clock); });
    views.set(Pane::transcribe, [state, clock] { return new TranscribeView(*state, *clock); });
    // ModelsView dereferences both services in its constructor, so without either one no factory
    // is set here for these two panes.
    if (services.updates && services.tierDownloads) {
        views.set(Pane::models, [services] { return new ModelsView(services); });
        views.set(Pane::updates, [services] { return new UpdatesView(services); });
    }
    views.set(Pane::style, [state] { return new StyleView(*state); });
    views.set(Pane::apps, [state] { return new AppStylesView(*state); });
    views.set(Pane::vocabulary, [state] { return new VocabularyView(*state, state->vocabulary()); });
}

} // namespace quorvel
