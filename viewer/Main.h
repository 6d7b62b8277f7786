// Tidewell's window: opens one ".Pro" file at a time, prints its header into
// the text box, exports its channels as text files and plots the chosen
// signal of receiver 1. Text and plot accumulate until Clear or until a
// different file is opened.
#pragma once

#include <QGroupBox>
#include <QMainWindow>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QCPGraph;
class QCustomPlot;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class TBrovaProton;

// A group of radio buttons addressed by item index (-1: none chosen).
class TSignalRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TSignalRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);
    int itemIndex() const;
    // An index outside the items clears the choice.
    void setItemIndex(int index);
    int count() const;

private:
    QButtonGroup* group_;
};

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    // The file filter of the open dialog: files named Q*.pro, in any case.
    static QString OpenFilter();
    // The folder the open dialog starts in when no file was chosen yet: the
    // root of the volume that holds the program.
    static QString InitialFolder();

    // Open: choose a file, print its header, export and plot it.
    void OpenBtnClick();
    // Clear: empties every series and the text box.
    void Button1Click();
    // Adds signal 0..3 of receiver 1 of the file being opened to Series1.
    void PlotSignal(int signal);

    QWidget* Panel1 = nullptr;
    QPushButton* OpenBtn = nullptr;
    TSignalRadioGroup* SignalGb = nullptr;
    QPushButton* Button1 = nullptr;
    QCheckBox* CreateTextCb = nullptr;
    QWidget* Panel2 = nullptr;
    QPlainTextEdit* Edit = nullptr;
    QCustomPlot* Chart1 = nullptr;
    QCPGraph* Series1 = nullptr;
    QCPGraph* Series2 = nullptr;
    QCPGraph* Series3 = nullptr;
    QCPGraph* Series4 = nullptr;

    // The reader of the file being opened; set only while OpenBtnClick runs.
    TBrovaProton* Reader = nullptr;

private:
    // The name the dialog returned last; opening another one clears first.
    QString dialogFileName_;
    bool opening_ = false;
};

extern TMainFrm* MainFrm;
