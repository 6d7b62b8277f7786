/*
 * Builds the Orin/Mesk tuning-capacitor dialog: one board picture with unnumbered jumper names,
 * then one buffer label of jumper images per board, placed side by side when the setting needs
 * both boards. The constructor runs the capacitor search, turns its setting into four bank rows,
 * and only then draws the background and the jumpers, because DrawBackground and the jumper loop
 * both read TwoBoards from those rows.
 */
#include "app/Capasbrovaorin.h"

#include <QLabel>

// Returns the eight places of one board, bank 1's four jumpers first and then bank 2's;
// makeJumperImages keeps this order, which the four-label splits below rely on.
QVector<JumperPlace> TConfigOrinFrm::places(int board) {
    static const QPoint bank1[4] = {{45, 95}, {45, 241}, {156, 314}, {45, 387}};
    static const QPoint bank2[4] = {{267, 95}, {156, 168}, {267, 241}, {267, 387}};
    QVector<JumperPlace> v;
    for (int k = 0; k < 4; ++k) v.push_back({QStringLiteral("B%1C1J%2").arg(board).arg(k + 1), bank1[k], 1});
    for (int k = 0; k < 4; ++k) v.push_back({QStringLiteral("B%1C2J%2").arg(board).arg(k + 1), bank2[k], 2});
    return v;
}

TConfigOrinFrm::TConfigOrinFrm(QWidget* owner, double inductanceUh, double larmorHz)
    : TTuningCapacitorForm(owner, inductanceUh, larmorHz) {
    setObjectName(QStringLiteral("ConfigOrinFrm"));
    // One picture serves both boards: its places carry no board number.
    QVector<JumperPlace> silk = places(1);
    // mid(2) drops the board prefix, so "B1C2J3" is printed as "C2J3".
    for (JumperPlace& p : silk) p.name = p.name.mid(2);
    Bloc->setPixmap(QPixmap::fromImage(
        drawBoardPicture(QSize(kBoardWidth, kHeight), silk, QStringLiteral("ORIN / MESK"))));

    BlocTampon1 = new QLabel(Board);
    BlocTampon1->setObjectName(QStringLiteral("BlocTampon1"));
    BlocTampon2 = new QLabel(Board);
    BlocTampon2->setObjectName(QStringLiteral("BlocTampon2"));
    const QList<QLabel*> b1 = makeJumperImages(BlocTampon1, places(1));
    const QList<QLabel*> b2 = makeJumperImages(BlocTampon2, places(2));
    B1C1J = b1.mid(0, 4);
    B1C2J = b1.mid(4, 4);
    B2C1J = b2.mid(0, 4);
    B2C2J = b2.mid(4, 4);

    // When the search gives no setting, Row keeps its start values {4, 4, 4, 4}, which use both
    // boards.
    if (runSearch(tuning::kOrinLimits)) {
        const tuning::OrinRows rows = tuning::orinRows(caUf_, cbUf_);
        for (int i = 0; i < 4; ++i) Row[i] = static_cast<int16_t>(rows.row[i]);
    }
    DrawBackground();
    for (int k = 0; k < 4; ++k) {
        setJumper(B1C1J[k], tuning::orinJumper(Row[0], k + 1), Jumpers);
        setJumper(B1C2J[k], tuning::orinJumper(Row[1], k + 1), Jumpers);
        if (TwoBoards()) {
            setJumper(B2C1J[k], tuning::orinJumper(Row[2], k + 1), Jumpers);
            setJumper(B2C2J[k], tuning::orinJumper(Row[3], k + 1), Jumpers);
        }
    }
}

void TConfigOrinFrm::DrawBackground() {
    const QSize board(kBoardWidth, kHeight);
    if (TwoBoards()) {
        setBoardSize(QSize(2 * kBoardWidth, kHeight));
        // The second board's buffer sits one board width to the right, inside a board area twice
        // as wide.
        paintBuffer(BlocTampon1, 0, board);
        paintBuffer(BlocTampon2, kBoardWidth, board);
    } else {
        setBoardSize(QSize(kBoardWidth, kHeight));
        paintBuffer(BlocTampon1, 0, board);
        BlocTampon2->hide();
    }
}
