#include "quorvel/panes/Panes.h"

#include "quorvel/shell/PaneViews.h"

namespace quorvel {

void installPanes(PaneViews& views, const PaneServices& services) {
    // No pane has a view of its own yet.
    (void)views;
    (void)services;
}

} // namespace quorvel
