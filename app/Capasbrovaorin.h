// Tuning-capacitor dialog of the Orin and Mesk models: one or two boards,
// each with two banks of 4 jumpers; both banks start at 60 uF (two boards).
// Settings of more than 33 uF on the first bank need the second board.
#pragma once

#include <QList>

#include "app/CapasbrovaBase.h"

class TConfigOrinFrm : public TTuningCapacitorForm {
    Q_OBJECT
public:
    static constexpr int kBoardWidth = 398, kHeight = 610;

    TConfigOrinFrm(QWidget* owner, double inductanceUh, double larmorHz);

    // Rows: board 1 banks 1 and 2, board 2 banks 1 and 2 (-1: board unused).
    int16_t Row[4] = {4, 4, 4, 4};
    bool TwoBoards() const { return Row[2] != -1 && Row[3] != -1; }

    QLabel* BlocTampon1 = nullptr;
    QLabel* BlocTampon2 = nullptr;
    QList<QLabel*> B1C1J, B1C2J, B2C1J, B2C2J;   // J1 ... J4 each

    void DrawBackground() override;

    // Jumper places of one board (board 1 or 2), in the board's own picture.
    static QVector<JumperPlace> places(int board);
};
