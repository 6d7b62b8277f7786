/*
 * Builds the Tavi tuning-capacitor dialog on one board: a labelled picture, one buffer of ten
 * jumper images, a capacitor search whose setting picks each bank's row, and the jumper pictures
 * drawn from those rows.
 */
#include "app/Capasbrovatavi.h"

#include <QLabel>

// Ten places, bank 1's five jumpers first, so the first five images from makeJumperImages belong
// to bank 1; jumpers sit 79 pixels apart, from top 91 for J1 to 407 for J5.
QVector<JumperPlace> TConfigTaviFrm::places() {
    QVector<JumperPlace> v;
    for (int bank = 1; bank <= 2; ++bank)
        for (int k = 1; k <= 5; ++k)
            v.push_back({QStringLiteral("B1C%1J%2").arg(bank).arg(k),
                         QPoint(bank == 1 ? 303 : 419, 91 + 79 * (k - 1)), bank,
                         bank == 1 ? JumperPlace::Left : JumperPlace::Right});
    return v;
}

TConfigTaviFrm::TConfigTaviFrm(QWidget* owner, double inductanceUh, double larmorHz)
    : TTuningCapacitorForm(owner, inductanceUh, larmorHz) {
    setObjectName(QStringLiteral("ConfigTaviFrm"));
    QVector<JumperPlace> silk = places();
    for (JumperPlace& p : silk) p.name = p.name.mid(2);
    Bloc->setPixmap(QPixmap::fromImage(
        drawBoardPicture(QSize(kWidth, kHeight), silk, QStringLiteral("TAVI"))));
    BlocTampon = new QLabel(Board);
    BlocTampon->setObjectName(QStringLiteral("BlocTampon"));
    const QList<QLabel*> images = makeJumperImages(BlocTampon, places());
    B1C1J = images.mid(0, 5);
    B1C2J = images.mid(5, 5);

    // When the search gives no setting both rows stay at 7, the 54 uF start.
    if (runSearch(tuning::kTaviLimits)) {
        RowC1 = static_cast<int16_t>(tuning::taviRow(caUf_));
        RowC2 = static_cast<int16_t>(tuning::taviRow(cbUf_));
    }
    DrawBackground();
    for (int k = 0; k < 5; ++k) {
        setJumper(B1C1J[k], tuning::taviJumper(RowC1, k + 1), Jumpers);
        setJumper(B1C2J[k], tuning::taviJumper(RowC2, k + 1), Jumpers);
    }
}

void TConfigTaviFrm::DrawBackground() {
    setBoardSize(QSize(kWidth, kHeight));
    paintBuffer(BlocTampon, 0, QSize(kWidth, kHeight));
}
