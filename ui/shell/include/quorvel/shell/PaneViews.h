// The view of each pane of the main window. The page column asks for a new one every time another pane
// is selected, so a pane always opens in its initial state. A pane without a view of its own yet shows
// its title and "Not available yet", never controls that would do nothing. The application registers
// each pane's builder with the services the pane uses: the shell knows none of them.
#pragma once

#include "quorvel/core/state/StateEnums.h"

#include <functional>
#include <map>

class QWidget;

namespace quorvel {

class PaneViews {
public:
    using Builder = std::function<QWidget*()>;

    void set(Pane pane, Builder builder);
    bool has(Pane pane) const { return builders_.contains(pane); }
    // A new view of `pane`, owned by the caller.
    QWidget* build(Pane pane) const;

    // The stand-in of a pane that has no view yet.
    static QWidget* notAvailable(Pane pane);
    static const QString& notAvailableText();

private:
    std::map<Pane, Builder> builders_;
};

} // namespace quorvel
