// The choice offered when the sounding folder already holds a sounding:
// overwrite it, restart one moment, restart from a moment, or take another
// folder.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class RadioGroup;
class SpinEdit;

class TReStartFrm : public QDialog {
    Q_OBJECT
public:
    // Items of RadioGroup1.
    enum Choice { Overwrite = 0, RestartMoment = 1, RestartFromMoment = 2, NewDirectory = 3 };

    explicit TReStartFrm(QWidget* owner = nullptr);
    ~TReStartFrm() override;

    QLabel* DirectoryNameLbl = nullptr;
    RadioGroup* RadioGroup1 = nullptr;
    SpinEdit* SpecificPulseMomentEdt = nullptr;  // beside item 1
    SpinEdit* PulseMomentEdt = nullptr;          // beside item 2
    QPushButton* BitBtn1 = nullptr;              // OK
    QPushButton* BitBtn2 = nullptr;              // Cancel

    // Each moment edit is enabled exactly when its item is chosen.
    void RadioGroup1Click();
};
