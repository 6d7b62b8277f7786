// Where a top-level window opens: at its usual size when that fits the
// available area of its screen with a window manager's frame around it,
// maximised otherwise, so that no window opens larger than its screen or
// partly off it (a scaled laptop screen leaves far fewer logical pixels than
// its size says). Dialogs open no larger than the available area either:
// what they show beyond it scrolls.
#pragma once

#include <QScrollArea>
#include <QSize>

class QDialog;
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

// The part of a dialog that scrolls when its screen is too small for it (a
// board picture, a tall set of values). It asks for the whole of its contents
// as its size, so that where the screen has room the dialog opens with
// everything in sight and no scroll bar; it takes no keyboard focus, so keys
// reach the dialog as before. The dialog's buttons stay outside it, always
// in sight.
class ScrollingBody : public QScrollArea {
public:
    explicit ScrollingBody(QWidget* contents, QWidget* parent);
    QSize sizeHint() const override;
};

// Sizes a dialog for the screen it opens on: the size its layout asks for
// (with a pixel to spare at each edge on a screen of a fractional scale,
// whose rounding to device pixels may take one back) when that fits the
// available area with a window manager's frame around it,
// otherwise as much as fits (its ScrollingBody scrolls, and gets the room of
// a scroll bar where there is some). A fixed dialog keeps that size.
void fitDialogToScreen(QDialog& dialog, bool fixed);

} // namespace plat
