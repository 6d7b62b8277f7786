// The instrument-type dialog that comes before the tuning-capacitor dialogs:
// which board arrangement, the loop inductance and the Larmor frequency.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

class TTypeOfBrovaFrm : public QDialog {
    Q_OBJECT
public:
    // The three values are read when the dialog opens and written by OK.
    // kind: 0 basic, 1 Orin/Mesk, 2 Tavi.
    TTypeOfBrovaFrm(QWidget* owner, float* inductance, float* larmorFrequency, int* kind);
    ~TTypeOfBrovaFrm() override;

    QComboBox* SelectBrovaTypeCB = nullptr;
    QLineEdit* LoopInductanceEdt = nullptr;
    QLineEdit* LarmorFrequencyEdt = nullptr;
    QPushButton* BitBtn1 = nullptr;

    // Selects the kind's item and writes both numbers ("#.#").
    void FormCreate();
    // Checks both numbers, then stores the kind, the inductance and the
    // frequency and closes with OK. A text that is not a number is reported
    // and keeps the dialog open with nothing stored.
    void BitBtn1Click();

private:
    int* kind_;
    float* inductance_;
    float* larmor_;
};
