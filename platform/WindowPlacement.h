// Where a top-level window opens: at its usual size when that fits the
// available area of its screen with a window manager's frame around it,
// maximised otherwise, so that no window opens larger than its screen or
// partly off it (a scaled laptop screen leaves far fewer logical pixels than
// its size says).
#pragma once

#include <QSize>

class QWidget;

namespace plat {

// Room a window manager's frame and title bar take around a window's client
// area. The real frame is known only once the window is shown.
constexpr int kFrameAllowanceWidth = 16;
constexpr int kFrameAllowanceHeight = 40;

// Whether a client area of the window's size, with its frame, fits the
// available area.
bool fitsAvailableArea(const QSize& available, const QSize& window);

// Sizes a window that is not shown yet for the screen it will open on: its
// usual size (centred in the available area when asked), or maximised when
// that size does not fit.
void placeOnScreen(QWidget& window, const QSize& usual, bool centred);

} // namespace plat
