#include "platform/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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

} // namespace plat
