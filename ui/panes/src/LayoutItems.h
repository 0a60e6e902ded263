// Emptying and filling a layout whose rows a pane builds anew when what they show changes.
#pragma once

class QLayout;

namespace quorvel {

// Takes every item out of `layout`; each widget is hidden at once and deleted later, since it may be
// the button whose click led here. A widget with the focus gives it up to nobody: moved on, the focus
// would land on the next control as if the user had tabbed there.
void discardItems(QLayout& layout);

// Shows the widgets just added to `layout` at once, where a visible parent would show them only when
// its layout next gets round to it (a screen reader, or a test, would miss them until then).
void showItems(QLayout& layout);

} // namespace quorvel
