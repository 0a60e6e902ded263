#include "quorvel/panes/Panes.h"

#include "AdvancedPane.h"
#include "DictationPane.h"
#include "PrivacyPane.h"
#include "quorvel/shell/PaneViews.h"

namespace quorvel {

void installPanes(PaneViews& views, const PaneServices& services) {
    views.set(Pane::dictation, [services] { return new DictationPane(services); });
    views.set(Pane::advanced, [state = &services.state] { return new AdvancedPane(*state); });
    views.set(Pane::privacy, [state = &services.state] { return new PrivacyPane(*state); });
}

} // namespace quorvel
