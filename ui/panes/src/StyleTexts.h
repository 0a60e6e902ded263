// The fixed texts of the two style panes: each writing style's blurb and the sample sentence written in
// it, each application category's example applications (those recognised on this system), and the
// labels of the by-app choice bar.
#pragma once

#include "quorvel/core/desktop/AppCategory.h"
#include "quorvel/core/state/StateEnums.h"

#include <QString>

#include <array>
#include <optional>

namespace quorvel::StyleTexts {

struct StylePreview {
    QString title;  // the style's raw value
    QString blurb;  // one line on the style's card
    QString sample; // the same two clauses, written in the style
};

StylePreview preview(WritingStyle style);

// The example applications under a category's title, " · " between them.
QString examples(AppCategory category);

// The choice bar's segments: the default first, then every style in order.
inline constexpr std::array<std::optional<WritingStyle>, 5> choices{
    std::nullopt, WritingStyle::general, WritingStyle::casual, WritingStyle::excited, WritingStyle::formal};
// "Use default" for none, else the style's raw value.
QString choiceLabel(std::optional<WritingStyle> choice);

// The By-app pane's subtitle, naming the default style.
QString byAppSubtitle(WritingStyle defaultStyle);

} // namespace quorvel::StyleTexts
