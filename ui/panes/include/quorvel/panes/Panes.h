// Registers the view of every pane that has one; the others show the shell's "Not available yet".
#pragma once

#include "quorvel/panes/PaneServices.h"

namespace quorvel {

class PaneViews;

// The services outlive every view built from them.
void installPanes(PaneViews& views, const PaneServices& services);

} // namespace quorvel
