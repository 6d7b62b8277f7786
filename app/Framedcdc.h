// The DC/DC converter check frame: a panel of the main window that shows the
// four steps of the converter's self-test with their lamps, the result lines,
// and an Ok button that ends the test's wait.
#pragma once

#include <QFrame>
#include <QPixmap>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFrameDcDcFrm1 : public QFrame {
    Q_OBJECT
public:
    // A child of the main window, hidden until the self-test shows it.
    explicit TFrameDcDcFrm1(QWidget* owner = nullptr);
    ~TFrameDcDcFrm1() override;

    QLabel* TitleLbl = nullptr;
    QLabel* Image1 = nullptr;  // "Check capacitor"
    QLabel* Image2 = nullptr;  // "High voltage  range"
    QLabel* Image3 = nullptr;  // "Hard stop"
    QLabel* Image4 = nullptr;  // "Charge slope"
    QLabel* WaitLbl = nullptr;
    QPushButton* Button1 = nullptr;  // "Ok"
    QPlainTextEdit* Memo1 = nullptr;

    // The Ok button's modal result: 1 once it was pressed.
    int Button1ModalResult = 0;

    // Ok: sets the button's modal result to 1 (OK), which ends the wait.
    void Button1Click();

    // The lamp of step 1 to 4.
    QLabel* Lamp(int step) const;
    void SetLamp(int step, const QPixmap& picture);

    // The frame's face at the start of a self-test: modal result 0, button
    // caption "ok" and hidden, memo cleared, placed at left 240, top 96 of
    // its owner, shown, every lamp on the given picture.
    void Prepare(const QPixmap& lampPicture);

    // Waits, letting window messages run, until the Ok button was pressed,
    // the frame is no longer visible (hidden, or its window closed), the
    // frame is destroyed, or EndWait is called (power-off). True when the Ok
    // button ended it.
    bool WaitForOk();
    // Ends a running WaitForOk without the Ok button.
    void EndWait();

private:
    bool endWait_ = false;
};

// The main window's frame (made with the main window).
extern TFrameDcDcFrm1* FrameDcDcFrm1;

// Pause between two looks at the Ok button during the wait, in ms.
inline constexpr unsigned kFrameDcDcWaitPaceMs = 20;
