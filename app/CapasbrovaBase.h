// What the three tuning-capacitor dialogs share: the result of the capacitor
// search, the out-of-range warning on activation, closing on any key with the
// result, and the drawing of board pictures and jumpers. Each dialog adds its
// own board layout, rows and picture sizes.
#pragma once

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>
#include <cstdint>
#include <optional>

#include "app/CapasbrovaTuning.h"

class QLabel;
namespace plat {
class ScrollingBody;
}

// Modal results of the dialogs: in range the dialog closes with cancel,
// out of range with this code.
constexpr int kTuningOutOfRangeResult = 512;
constexpr int kTuningInRangeResult = 2;

// Fills, from start, the 4-connected surface of pixels of colour target
// (RGB, alpha ignored) with replacement.
void floodFillSurface(QImage& image, QPoint start, QRgb target, QRgb replacement);

// One jumper place on a board picture.
struct JumperPlace {
    QString name;   // "C1J1", "B1C2J3", ...
    QPoint pos;     // top-left of the 44 x 44 jumper picture on the board
    int bank;       // 1 or 2 (drawn as the bank's capacitor colour)
    enum Side { Below, Left, Right } capacitor = Below;   // where its capacitor is drawn
};

// Where the parts of one jumper place lie on its board picture: the jumper,
// the silk-screen frame around it, the place's name above it, and its
// capacitor (a disc of capacitorRect) joined to the jumper's centre by a lead.
struct PlaceGeometry {
    QRect jumper;
    QRect frame;
    QRect label;
    QPoint capacitor;
    QRect capacitorRect;
};
PlaceGeometry placeGeometry(const JumperPlace& place);

// A board picture of size with a capacitor and a jumper header at every
// place, on a white background (which the dialogs flood with their colour).
QImage drawBoardPicture(QSize size, const QVector<JumperPlace>& places, const QString& title);

// The two jumper pictures: 0 open, 1 closed, 44 x 44.
QList<QPixmap> drawJumperPictures();

class TTuningCapacitorForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kJumperSize = 44;

    // Capacitances of the first and second bank, farads, and their backups.
    double Ca = 0, Cb = 0;
    double CaBackup = 0, CbBackup = 0;
    // Resonance and band, hertz.
    double f0 = 0, fLow = 0, fHigh = 0;
    int16_t InRange = 1;
    // Band limits shown in the warning.
    int32_t LowLimit = 0, HighLimit = 0;

    // The board picture (hidden) and the jumper pictures (0 open, 1 closed).
    QLabel* Bloc = nullptr;
    // The client area of the board pictures, at their full size, in a part
    // that scrolls where the screen is smaller than the pictures.
    QWidget* Board = nullptr;
    plat::ScrollingBody* Body = nullptr;
    QList<QPixmap> Jumpers;

    // The resonance of the loop and the tuning network, hertz; nothing when
    // the values give none.
    std::optional<double> ResonanceFrequency(double ca, double cb, double l1, double l2) const {
        return tuning::resonanceFrequency(ca, cb, l1, l2);
    }

    // Paints the board picture(s) and sizes the client area.
    virtual void DrawBackground() = 0;

    // At each showing: the band limits, and the warning when out of range.
    void FormActivate();
    // Any key closes the dialog with its result.
    void FormKeyDown(int key);
    // The result the dialog closes with.
    int CloseResult() const { return InRange ? kTuningInRangeResult : kTuningOutOfRangeResult; }

    // Picture index (0 open, 1 closed) of the named jumper; -1 when the
    // jumper is not drawn.
    int JumperPicture(const QString& name) const;
    // True when the search ended on a computation failure (the dialog beeped).
    bool Failed() const { return failed_; }

public slots:
    void reject() override;

protected:
    TTuningCapacitorForm(QWidget* owner, double inductanceUh, double larmorHz);

    // Gives the board pictures' client area its size and sizes the dialog
    // for its screen around it.
    void setBoardSize(QSize size);
    // Runs the search and keeps its values; true when the rows come from the
    // setting (false: they keep their start values).
    bool runSearch(tuning::SearchLimits limits);
    // Copies the board picture into buffer (a child of Board), floods its
    // white background with the button-face colour and shows it at left.
    void paintBuffer(QLabel* buffer, int left, QSize size);
    // Makes the jumper images of a board, children of buffer.
    QList<QLabel*> makeJumperImages(QLabel* buffer, const QVector<JumperPlace>& places);
    static void setJumper(QLabel* image, int picture, const QList<QPixmap>& pictures);

    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

    double inductanceUh_;
    double larmorHz_;
    // The setting in whole microfarads, as the row formulas take it (Ca and
    // Cb in farads would give 29.999... for 30 uF and the row below).
    int caUf_ = 0, cbUf_ = 0;

private:
    bool activationPending_ = false;
    bool failed_ = false;
};
