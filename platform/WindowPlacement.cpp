#include "platform/WindowPlacement.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace plat {

bool fitsAvailableArea(const QSize& available, const QSize& window) {
    return available.width() >= window.width() + kFrameAllowanceWidth &&
           available.height() >= window.height() + kFrameAllowanceHeight;
}

void placeOnScreen(QWidget& window, const QSize& usual, bool centred) {
    window.resize(usual);
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    if (!fitsAvailableArea(area.size(), usual)) {
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
        return;
    }
    if (centred) {
        // A window's position is that of its frame.
        const QSize outer = usual + QSize(kFrameAllowanceWidth, kFrameAllowanceHeight);
        window.move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
    }
}

ScrollingBody::ScrollingBody(QWidget* contents, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("ScrollingBody"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Contents with a layout follow the room they get (down to their
    // minimum); fixed contents (a board picture) keep their size.
    setWidgetResizable(contents->layout() != nullptr);
    setWidget(contents);
}

QSize ScrollingBody::sizeHint() const {
    const QWidget* contents = widget();
    if (!contents) return QScrollArea::sizeHint();
    const QSize whole = contents->sizeHint().expandedTo(contents->minimumSize());
    const int frame = 2 * frameWidth();
    return whole + QSize(frame, frame);
}

void fitDialogToScreen(QDialog& dialog, bool fixed) {
    const QWidget* owner = dialog.parentWidget();
    const QScreen* screen = owner && owner->screen() ? owner->screen() : dialog.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // On a screen of a fractional scale (150 %) the window's edges are
    // rounded to device pixels on their way to the window system and back:
    // the dialog may come out a logical pixel short each way, and its
    // scrolling part then scrolls both ways (each scroll bar taking the room
    // of the other) though the screen has room. One pixel per edge to spare.
    const qreal ratio = dialog.devicePixelRatioF();
    const int rounding = ratio != std::floor(ratio) ? 2 : 0;
    const QSize wanted = dialog.sizeHint().expandedTo(dialog.minimumSizeHint()) + QSize(rounding, rounding);
    QSize size = wanted;
    if (screen) {
        const QSize area = screen->availableGeometry().size();
        const QSize room(area.width() - kFrameAllowanceWidth, area.height() - kFrameAllowanceHeight);
        size = wanted.boundedTo(room);
        // Scrolling one way takes a scroll bar's room the other way.
        const int bar = dialog.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &dialog);
        if (size.height() < wanted.height()) size.setWidth(std::min(room.width(), wanted.width() + bar));
        if (size.width() < wanted.width()) size.setHeight(std::min(room.height(), size.height() + bar));
    }
    if (fixed)
        dialog.setFixedSize(size);
    else
        dialog.resize(size);
}

} // namespace plat
