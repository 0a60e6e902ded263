// The By-app pane: one card per application category with a bar of five choices across it, the
// default style ("Use default") or one of the four styles. A pick is stored in the per-category styles
// at once and the action table is told; the bars and the subtitle follow the settings whoever changes
// them.
#pragma once

#include "quorvel/core/desktop/AppCategory.h"
#include "quorvel/core/state/StateEnums.h"

#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace quorvel {

class AppState;
class PaneHeader;
class SegControl;

class AppStylesView : public QWidget {
    Q_OBJECT
public:
    explicit AppStylesView(AppState& state, QWidget* parent = nullptr);
    SegControl* bar(AppCategory category) const;
    // The bar's segment of a choice: "Use default" first, then the styles in order.
    static int indexOf(std::optional<WritingStyle> choice);

private:
    QWidget* categoryCard(AppCategory category);
    void select(AppCategory category, std::optional<WritingStyle> style);
    void refresh();

    AppState& state_;
    QVBoxLayout* column_;
    PaneHeader* header_ = nullptr;
    std::optional<WritingStyle> headerStyle_;
    std::vector<SegControl*> bars_; // in the order of AppCategories::allCases
};

} // namespace quorvel
