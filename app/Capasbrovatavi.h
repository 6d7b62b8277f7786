// Tuning-capacitor dialog of the light model Tavi: one board with two banks
// of 5 jumpers; both banks start at 54 uF.
#pragma once

#include <QList>

#include "app/CapasbrovaBase.h"

class TConfigTaviFrm : public TTuningCapacitorForm {
    Q_OBJECT
public:
    static constexpr int kWidth = 567, kHeight = 578;

    TConfigTaviFrm(QWidget* owner, double inductanceUh, double larmorHz);

    int16_t RowC1 = 7, RowC2 = 7;

    QLabel* BlocTampon = nullptr;
    QList<QLabel*> B1C1J, B1C2J;   // J1 ... J5 each

    void DrawBackground() override;

    // Jumper places: bank 1 at left 303, bank 2 at left 419, jumper k at
    // top 91 + 79 (k - 1).
    static QVector<JumperPlace> places();
};
