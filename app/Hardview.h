// The hardware view of the multi-receiver instrument: supplies and
// temperatures of both DC/DC converters, the transmitter generator and the
// four receivers. Made at program start and shown or hidden, never made
// again; the instrument driver fills it.
#pragma once

#include <QDialog>
#include <array>

class QGroupBox;
class QLabel;
class QPushButton;

class THardViewFrm : public QDialog {
    Q_OBJECT
public:
    explicit THardViewFrm(QWidget* owner = nullptr);
    ~THardViewFrm() override;

    QGroupBox* GroupBox1 = nullptr;  // DC/DC 1
    QLabel* PowerBatDcDc1 = nullptr;
    QLabel* TemperatureDcDc1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;  // DC/DC 2
    QLabel* PowerBatDcDc2 = nullptr;
    QLabel* TemperatureDcDc2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;  // transmitter generator
    QLabel* TemperatureInduc = nullptr;
    QLabel* BatPosTx = nullptr;
    QLabel* BatNegTx = nullptr;
    QLabel* Plus5Tx = nullptr;
    QLabel* Minus5Tx = nullptr;
    QLabel* TemperatureTx = nullptr;
    QGroupBox* GroupBox4 = nullptr;  // receivers 1 to 4
    QGroupBox* GroupBox5 = nullptr;
    QGroupBox* GroupBox6 = nullptr;
    QGroupBox* GroupBox7 = nullptr;
    QLabel* BatPosRx1 = nullptr;
    QLabel* BatNegRx1 = nullptr;
    QLabel* Plus5VRx1 = nullptr;
    QLabel* Minus5VRx1 = nullptr;
    QLabel* TemperatureRx1 = nullptr;
    QLabel* BatPosRx2 = nullptr;
    QLabel* BatNegRx2 = nullptr;
    QLabel* Plus5VRx2 = nullptr;
    QLabel* Minus5VRx2 = nullptr;
    QLabel* TemperatureRx2 = nullptr;
    QLabel* BatPosRx3 = nullptr;
    QLabel* BatNegRx3 = nullptr;
    QLabel* Plus5VRx3 = nullptr;
    QLabel* Minus5VRx3 = nullptr;
    QLabel* TemperatureRx3 = nullptr;
    QLabel* BatPosRx4 = nullptr;
    QLabel* BatNegRx4 = nullptr;
    QLabel* Plus5VRx4 = nullptr;
    QLabel* Minus5VRx4 = nullptr;
    QLabel* TemperatureRx4 = nullptr;
    QPushButton* Button1 = nullptr;  // "Exit"

    // "Exit": hides the window.
    void Button1Click();

    // Status words of a board: positive and negative battery, +5 V, -5 V
    // (volts, shown "0.0") and temperature (shown "00.0").
    using StatusWords = std::array<float, 5>;

    // Converter n (1 or 2): caption "DcDc<n> V<identifier>", battery and
    // temperature.
    void SetDcDc(int n, int identifier, float batteryVolts, float temperature);
    // The generator's supplies and temperature.
    void SetGenerator(const StatusWords& words);
    // No generator block to show: its five values read "***".
    void SetGeneratorUnknown();
    // The loop inductance's temperature ("00.0").
    void SetInductanceTemperature(float temperature);
    // The generator group's caption "Tx Generator V<major>.<minor>".
    void SetGeneratorVersion(int major, int minor);
    // Receiver n (1 to 4).
    void SetReceiver(int n, const StatusWords& words);

    // The value labels of receiver n (1 to 4) in the order of StatusWords;
    // nulls outside 1..4.
    std::array<QLabel*, 5> ReceiverLabels(int n) const;
    std::array<QLabel*, 5> GeneratorLabels() const;
};

// Made by the program entry; lives until the program ends.
extern THardViewFrm* HardViewFrm;
