// Parts of a view that only decorate (an icon beside the words that say it, a card's check box): screen
// readers skip them, since the control, card or row around them says what they show. Qt lists every
// child widget on the accessibility bus; a decoration is listed as an invisible, nameless object
// instead, which assistive technologies pass over as they pass over a hidden widget.
#pragma once

class QWidget;

namespace quorvel {

// Marks `widget` as decoration. Call it as the widget is made, before it is shown.
void hideFromScreenReaders(QWidget* widget);

} // namespace quorvel
