/*
 * Sets up the tuning-capacitor dialog for the board with two eight-jumper banks, C1 and C2, and
 * picks which of the three board dialogs ShowTuningCapacitorDialog runs. The constructor draws the
 * board into the base's hidden Bloc and creates one jumper image per place. It then runs the
 * shared capacitor search and turns each bank's row into open or closed jumper pictures through
 * the basic jumper table.
 */
#include "app/Capasbrova.h"

#include <QLabel>
#include <memory>

#include "platform/Services.h"

#include "app/Capasbrovaorin.h"
#include "app/Capasbrovatavi.h"

// Places come in a fixed order: indexes 0 to 7 are C1J1 to C1J8 in bank 1, and 8 to 15 are C2J1 to
// C2J8 in bank 2. The constructor's mid(0, 8) and mid(8, 8) depend on that order.
QVector<JumperPlace> TConfigBrovaFrm::places() {
    static const QPoint c1[8] = {{285, 23}, {413, 25}, {404, 154}, {533, 155},
                                 {404, 290}, {533, 291}, {404, 426}, {533, 427}};
    static const QPoint c2[8] = {{19, 143}, {148, 144}, {19, 281}, {147, 283},
                                 {19, 415}, {148, 416}, {139, 537}, {267, 539}};
    QVector<JumperPlace> v;
    for (int k = 0; k < 8; ++k) v.push_back({QStringLiteral("C1J%1").arg(k + 1), c1[k], 1});
    for (int k = 0; k < 8; ++k) v.push_back({QStringLiteral("C2J%1").arg(k + 1), c2[k], 2});
    // The last two places of bank C2 sit at the bottom edge of the board:
    // their capacitors go beside them, clear of C2J6's and of their names.
    v[14].capacitor = JumperPlace::Right;
    v[15].capacitor = JumperPlace::Right;
    return v;
}

TConfigBrovaFrm::TConfigBrovaFrm(QWidget* owner, double inductanceUh, double larmorHz)
    : TTuningCapacitorForm(owner, inductanceUh, larmorHz) {
    setObjectName(QStringLiteral("ConfigBrovaFrm"));
    const QVector<JumperPlace> all = places();
    Bloc->setPixmap(QPixmap::fromImage(
        drawBoardPicture(QSize(kWidth, kHeight), all, QStringLiteral("BROVA  C1 / C2"))));
    BlocTampon1 = new QLabel(Board);
    BlocTampon1->setObjectName(QStringLiteral("BlocTampon1"));
    const QList<QLabel*> images = makeJumperImages(BlocTampon1, all);
    C1J = images.mid(0, 8);
    C2J = images.mid(8, 8);

    // When the search gives no setting, both rows keep their start value 8, the table row with
    // every jumper closed.
    if (runSearch(tuning::kBasicLimits)) {
        RowC1 = static_cast<int16_t>(tuning::basicRow(caUf_));
        RowC2 = static_cast<int16_t>(tuning::basicRow(cbUf_));
    }
    // Must come after the board picture is set, because paintBuffer copies Bloc's pixmap.
    DrawBackground();
    for (int k = 0; k < 8; ++k) {
        setJumper(C1J[k], tuning::basicJumper(RowC1, k + 1), Jumpers);
        setJumper(C2J[k], tuning::basicJumper(RowC2, k + 1), Jumpers);
    }
}

void TConfigBrovaFrm::DrawBackground() {
    setBoardSize(QSize(kWidth, kHeight));
    paintBuffer(BlocTampon1, 0, QSize(kWidth, kHeight));
}

int ShowTuningCapacitorDialog(QWidget* owner, int kind, double larmorHz, double inductanceUh) {
    std::unique_ptr<TTuningCapacitorForm> dlg;
    switch (kind) {
    // The constructors take inductance before frequency, the reverse of this function's
    // parameters.
    case 0: dlg = std::make_unique<TConfigBrovaFrm>(owner, inductanceUh, larmorHz); break;
    case 1: dlg = std::make_unique<TConfigOrinFrm>(owner, inductanceUh, larmorHz); break;
    case 2: dlg = std::make_unique<TConfigTaviFrm>(owner, inductanceUh, larmorHz); break;
    default: return 0;
    }
    // The unique_ptr deletes the dialog once runDialog returns.
    return plat::services().runDialog(*dlg);
}
