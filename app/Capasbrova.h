// Tuning-capacitor dialog of the basic model: one board with two banks, C1
// and C2, of 8 jumpers each; both banks start at 60 uF.
#pragma once

#include <QList>

#include "app/CapasbrovaBase.h"

class TConfigBrovaFrm : public TTuningCapacitorForm {
    Q_OBJECT
public:
    static constexpr int kWidth = 597, kHeight = 610;

    TConfigBrovaFrm(QWidget* owner, double inductanceUh, double larmorHz);

    // Rows of bank C1 and bank C2.
    int16_t RowC1 = 8, RowC2 = 8;

    QLabel* BlocTampon1 = nullptr;
    QList<QLabel*> C1J;   // C1J1 ... C1J8
    QList<QLabel*> C2J;   // C2J1 ... C2J8

    void DrawBackground() override;

    // The jumper places on the board picture.
    static QVector<JumperPlace> places();
};

// Shows the dialog of a board arrangement (0 basic, 1 Orin/Mesk, 2 Tavi)
// modally with owner as parent and deletes it when it closes; returns its
// modal result, 0 for other kinds (nothing shown).
int ShowTuningCapacitorDialog(QWidget* owner, int kind, double larmorHz, double inductanceUh);
