/*
 * Provides the drawing and behaviour that the tuning-capacitor dialogs share. drawBoardPicture
 * paints a board on white from each place's placeGeometry. The picture is kept in the hidden Bloc,
 * and paintBuffer copies it into a visible label, flooding its outer white with the button colour.
 * Jumper labels on top show one of the two drawJumperPictures images and record its index for
 * JumperPicture. runSearch copies the search result into the public fields, FormActivate runs once
 * per showing after the dialog appears, and any key or reject ends the dialog with CloseResult.
 */
#include "app/CapasbrovaBase.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

#include "platform/Services.h"
#include "platform/WindowPlacement.h"

namespace {

const QColor kBoardGreen(24, 96, 56);
const QColor kBoardEdge(12, 60, 32);
const QColor kCopper(200, 160, 60);
const QColor kBankColour[2] = {QColor(40, 80, 170), QColor(150, 50, 40)};

} // namespace

void floodFillSurface(QImage& image, QPoint start, QRgb target, QRgb replacement) {
    if (!image.rect().contains(start)) return;
    // pixel and setPixel give plain 32-bit RGB values only in these formats, so the caller's image
    // is replaced by a converted copy.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb want = target & 0xFFFFFFu;
    const QRgb fill = replacement | 0xFF000000u;
    auto matches = [&](int x, int y) {
        return (image.pixel(x, y) & 0xFFFFFFu) == want;
    };
    // Returns early when the start pixel is not the target, or when the replacement has the
    // target's RGB: filled pixels would still match and the loop would never end.
    if (want == (fill & 0xFFFFFFu) || !matches(start.x(), start.y())) return;
    // Scan-line fill with an explicit stack: no recursion depth to run out of.
    std::vector<QPoint> stack{start};
    const int w = image.width(), h = image.height();
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        int x = p.x();
        const int y = p.y();
        // A seed may already have been filled by an earlier run on the same row.
        if (!matches(x, y)) continue;
        while (x > 0 && matches(x - 1, y)) --x;
        bool above = false, below = false;
        for (; x < w && matches(x, y); ++x) {
            image.setPixel(x, y, fill);
            if (y > 0) {
                const bool m = matches(x, y - 1);
                // Pushes one seed per matching stretch of the neighbouring row: the flag stays
                // true along the stretch, so only its first pixel is pushed.
                if (m && !above) stack.emplace_back(x, y - 1);
                above = m;
            }
            if (y < h - 1) {
                const bool m = matches(x, y + 1);
                if (m && !below) stack.emplace_back(x, y + 1);
                below = m;
            }
        }
    }
}

// Example: a jumper at (285, 23) has its centre at (306, 44). Below puts the capacitor 44 pixels
// lower, at (306, 88); Left or Right puts it 58 pixels to that side.
PlaceGeometry placeGeometry(const JumperPlace& place) {
    const int js = TTuningCapacitorForm::kJumperSize;
    const QRect jr(place.pos, QSize(js, js));
    PlaceGeometry g;
    g.jumper = jr;
    g.frame = jr.adjusted(-3, -3, 2, 2);
    // A 14-pixel band ending 2 pixels above the jumper and 10 pixels wider on each side, for the
    // centred name.
    g.label = QRect(jr.left() - 10, jr.top() - 16, js + 20, 14);
    switch (place.capacitor) {
    case JumperPlace::Below: g.capacitor = jr.center() + QPoint(0, js / 2 + 22); break;
    case JumperPlace::Left: g.capacitor = jr.center() - QPoint(js / 2 + 36, 0); break;
    case JumperPlace::Right: g.capacitor = jr.center() + QPoint(js / 2 + 36, 0); break;
    }
    // The bounding box of the ellipse with radii 18 and 12 that drawBoardPicture draws around this
    // centre.
    g.capacitorRect = QRect(g.capacitor - QPoint(18, 12), QSize(37, 25));
    return g;
}

QImage drawBoardPicture(QSize size, const QVector<JumperPlace>& places, const QString& title) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // Board outline: no antialiasing on the edge, so the white background
    // stays one clean surface for the flood fill.
    const QRect board = img.rect().adjusted(8, 8, -8, -8);
    p.setPen(QPen(kBoardEdge, 3));
    p.setBrush(kBoardGreen);
    p.drawRoundedRect(board, 14, 14);
    // Antialiasing is turned on only after the outline, so no blended pixels split the white
    // surround.
    p.setRenderHint(QPainter::Antialiasing, true);
    // Mounting holes.
    p.setPen(QPen(kCopper, 3));
    p.setBrush(QColor(230, 230, 230));
    for (QPoint c : {board.topLeft() + QPoint(14, 14), board.topRight() + QPoint(-14, 14),
                     board.bottomLeft() + QPoint(14, -14), board.bottomRight() + QPoint(-14, -14)})
        p.drawEllipse(c, 6, 6);
    QFont f = p.font();
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(235, 235, 200));
    p.drawText(QRect(board.left() + 30, board.top() + 6, 240, 24), Qt::AlignLeft | Qt::AlignVCenter, title);

    f.setPixelSize(11);
    f.setBold(false);
    p.setFont(f);
    for (const JumperPlace& place : places) {
        const PlaceGeometry g = placeGeometry(place);
        // Trace from the header to its capacitor.
        p.setPen(QPen(kCopper, 4));
        p.drawLine(g.jumper.center(), g.capacitor);
        // The capacitor: a can seen from above, in the bank's colour.
        p.setPen(QPen(Qt::black, 1));
        // Bank 2 takes the second colour; any other bank number takes the first.
        p.setBrush(kBankColour[place.bank == 2 ? 1 : 0]);
        p.drawEllipse(g.capacitor, 18, 12);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(230, 230, 230), 1));
        p.drawLine(g.capacitor + QPoint(-10, 0), g.capacitor + QPoint(10, 0));
        // Silk-screen frame and name of the jumper place.
        p.setPen(QPen(QColor(235, 235, 200), 1));
        p.drawRect(g.frame);
        p.drawText(g.label, Qt::AlignCenter, place.name);
    }
    p.end();
    return img;
}

QList<QPixmap> drawJumperPictures() {
    const int s = TTuningCapacitorForm::kJumperSize;
    QList<QPixmap> list;
    // Index 0 is the open header and 1 adds the red shunt. The background is transparent so the
    // board shows around the header.
    for (int closed = 0; closed < 2; ++closed) {
        QPixmap pm(s, s);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Header base with two pins.
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(40, 40, 40));
        p.drawRect(QRect(10, 4, s - 20, s - 8));
        p.setBrush(QColor(220, 190, 80));
        const QPoint pin1(s / 2, 13), pin2(s / 2, s - 13);
        p.drawEllipse(pin1, 5, 5);
        p.drawEllipse(pin2, 5, 5);
        if (closed) {
            // The shunt bridging both pins.
            p.setBrush(QColor(200, 30, 30));
            p.drawRoundedRect(QRect(8, 5, s - 16, s - 10), 4, 4);
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setPixelSize(10);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRect(8, 5, s - 16, s - 10), Qt::AlignCenter, QStringLiteral("ON"));
        }
        p.end();
        list << pm;
    }
    return list;
}

TTuningCapacitorForm::TTuningCapacitorForm(QWidget* owner, double inductanceUh, double larmorHz)
    : QDialog(owner), inductanceUh_(inductanceUh), larmorHz_(larmorHz) {
    setWindowTitle(QStringLiteral("Tuning Capacitors Configuration"));
    // Single border: fixed size, no maximise.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Never shown; it only holds the source picture that paintBuffer copies.
    Bloc = new QLabel(this);
    Bloc->setObjectName(QStringLiteral("Bloc"));
    Bloc->hide();
    Jumpers = drawJumperPictures();
    // The pictures keep their size (the jumpers must stay legible); on a
    // screen too small for them they scroll.
    Board = new QWidget;
    Board->setObjectName(QStringLiteral("BoardArea"));
    Body = new plat::ScrollingBody(Board, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Body);
}

void TTuningCapacitorForm::setBoardSize(QSize size) {
    Board->setFixedSize(size);
    // The board size is fixed first, so the dialog is fitted around its final contents.
    plat::fitDialogToScreen(*this, true);
}

bool TTuningCapacitorForm::runSearch(tuning::SearchLimits limits) {
    const tuning::SearchResult r = tuning::searchCapacitors(inductanceUh_, larmorHz_, limits);
    caUf_ = r.caUf;
    cbUf_ = r.cbUf;
    // The public fields are in farads, while caUf_ and cbUf_ keep whole microfarads for the row
    // formulas.
    Ca = r.caUf * 1e-6;
    Cb = r.cbUf * 1e-6;
    CaBackup = r.backupCaUf * 1e-6;
    CbBackup = r.backupCbUf * 1e-6;
    f0 = r.band.f0;
    fLow = r.band.fLow;
    fHigh = r.band.fHigh;
    InRange = r.inRange ? 1 : 0;
    failed_ = r.failed;
    if (r.failed) QApplication::beep();
    // False when the search failed, or when the frequency lay below the band of the start setting.
    return r.rowsFromSetting;
}

void TTuningCapacitorForm::paintBuffer(QLabel* buffer, int left, QSize size) {
    // Works on a copy, so Bloc keeps the unfilled picture; a picture of another size is stretched
    // first.
    QImage img = Bloc->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    if (img.size() != size) img = img.scaled(size);
    // Only the white region connected to the top-left corner is recoloured.
    floodFillSurface(img, QPoint(0, 0), 0xFFFFFF, palette().color(QPalette::Button).rgb());
    buffer->setPixmap(QPixmap::fromImage(img));
    buffer->setGeometry(left, 0, size.width(), size.height());
    buffer->show();
}

QList<QLabel*> TTuningCapacitorForm::makeJumperImages(QLabel* buffer, const QVector<JumperPlace>& places) {
    QList<QLabel*> images;
    for (const JumperPlace& place : places) {
        auto* l = new QLabel(buffer);
        l->setObjectName(place.name);
        l->setGeometry(QRect(place.pos, QSize(kJumperSize, kJumperSize)));
        // -1 marks a jumper that has no picture yet; JumperPicture returns it unchanged.
        l->setProperty("picture", -1);
        images << l;
    }
    return images;
}

void TTuningCapacitorForm::setJumper(QLabel* image, int picture, const QList<QPixmap>& pictures) {
    // A null label or an index outside the list leaves the label unchanged.
    if (!image || picture < 0 || picture >= pictures.size()) return;
    image->setPixmap(pictures[picture]);
    image->setProperty("picture", picture);
}

int TTuningCapacitorForm::JumperPicture(const QString& name) const {
    // Searches the descendants by object name, which makeJumperImages set to the place name.
    const QLabel* l = findChild<QLabel*>(name);
    if (!l) return -1;
    bool ok = false;
    const int v = l->property("picture").toInt(&ok);
    return ok ? v : -1;
}

void TTuningCapacitorForm::FormActivate() {
    // Example: a band of 2040.8 to 2222.2 Hz gives limits 2041 and 2221.
    LowLimit = tuning::lowerLimit(tuning::Band{f0, fLow, fHigh});
    HighLimit = tuning::upperLimit(tuning::Band{f0, fLow, fHigh});
    if (!InRange)
        plat::messageBox(tuning::outOfRangeText(LowLimit, HighLimit), QStringLiteral("Warning"),
                         plat::Buttons::Ok, plat::Icon::Warning);
}

// The key is ignored; keyPressEvent passes every key here, so any key closes the dialog.
void TTuningCapacitorForm::FormKeyDown(int) { done(CloseResult()); }

// The close button and Escape give the same result code as a key press, never 0.
void TTuningCapacitorForm::reject() { done(CloseResult()); }

void TTuningCapacitorForm::showEvent(QShowEvent* e) {
    // Sized for the screen it shows on, and centred there with its frame
    // (whose size is known only later: the usual allowance stands for it),
    // never with the title bar above the screen's top.
    plat::fitDialogToScreen(*this, true);
    QDialog::showEvent(e);
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        const QSize outer = size() + QSize(plat::kFrameAllowanceWidth, plat::kFrameAllowanceHeight);
        // Centres the window with its frame, but never above or left of the area: with an area 720
        // high at y 0 and a frame 800 high, y is max(0, -40) = 0.
        move(std::max(area.x(), area.x() + (area.width() - outer.width()) / 2),
             std::max(area.y(), area.y() + (area.height() - outer.height()) / 2));
    }
    // The warning comes once per showing, after the dialog is on screen; it
    // does not come back when the dialog regains the focus from the box.
    if (!activationPending_) {
        activationPending_ = true;
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) FormActivate();
        });
    }
}

void TTuningCapacitorForm::hideEvent(QHideEvent* e) {
    // Cleared so that the next showing warns again.
    activationPending_ = false;
    QDialog::hideEvent(e);
}

void TTuningCapacitorForm::keyPressEvent(QKeyEvent* e) {
    e->accept();
    FormKeyDown(e->key());
}
