#include "quorvel/panes/Panes.h"

#include "AdvancedPane.h"
#include "DictationPane.h"
#include "PrivacyPane.h"
#include "HistoryView.h"
#include "HomeView.h"
#include "TranscribeView.h"
#include "quorvel/core/base/Clock.h"
#include "quorvel/shell/PaneViews.h"

namespace quorvel {

void installPanes(PaneViews& views, const PaneServices& services) {
    AppState* state = &services.state;
    views.set(Pane::dictation, [services] { return new DictationPane(services); });
    views.set(Pane::advanced, [state] { return new AdvancedPane(*state); });
    views.set(Pane::privacy, [state] { return new PrivacyPane(*state); });
    Clock* clock = services.clock ? services.clock : &Clock::system();
    views.set(Pane::home, [state, clock] { return new HomeView(*state, *clock); });
    views.set(Pane::history, [state, clock] { return new HistoryView(*state, *clock); });
    views.set(Pane::transcribe, [state] { return new TranscribeView(*state, *clock); });
}

} // namespace quorvel
