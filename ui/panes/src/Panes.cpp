#include "quorvel/panes/Panes.h"

#include "HistoryView.h"
#include "HomeView.h"
#include "quorvel/core/base/Clock.h"
#include "quorvel/shell/PaneViews.h"

namespace quorvel {

void installPanes(PaneViews& views, const PaneServices& services) {
    AppState* state = &services.state;
    Clock* clock = services.clock ? services.clock : &Clock::system();
    views.set(Pane::home, [state, clock] { return new HomeView(*state, *clock); });
    views.set(Pane::history, [state, clock] { return new HistoryView(*state, *clock); });
}

} // namespace quorvel
