// Empty window surfaces that move their window: a left press on the surface itself (not on a child
// that takes the press) starts a move by the window manager, or, where the desktop offers none, a
// move that follows the pointer until the button comes up. A press on a label or other passive child
// reaches the surface too, as on any window background.
#pragma once

class QWidget;

namespace quorvel::WindowDragArea {

// Makes `surface` drag its top-level window; the filter lives as long as the surface.
void install(QWidget* surface);

} // namespace quorvel::WindowDragArea
