/*
 * Maps panes to functions that make their views, with a titled placeholder page for a pane that
 * has none.
 */
#include "quorvel/shell/PaneViews.h"

#include "quorvel/kit/Cards.h"

#include <QVBoxLayout>

namespace quorvel {

void PaneViews::set(Pane pane, Builder builder) {
    builders_[pane] = std::move(builder);
}

QWidget* PaneViews::build(Pane pane) const {
    const auto it = builders_.find(pane);
    // The builder runs at each call; no view is kept here.
    return it != builders_.end() ? it->second() : notAvailable(pane);
}

const QString& PaneViews::notAvailableText() {
    static const QString text = QStringLiteral("Not available yet");
    return text;
}

QWidget* PaneViews::notAvailable(Pane pane) {
    // Made without a parent, so the caller must place or delete it.
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("pane-") + Panes::rawValue(pane));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new PaneHeader(Panes::title(pane), notAvailableText()));
    column->addStretch();
    return view;
}

} // namespace quorvel
