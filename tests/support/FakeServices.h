// Scripted services for tests: a simulated clock that sleeps advance at once,
// a hook run at every message pump, message boxes and queries answered from
// queues (and recorded), dialogs answered from fixed results.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "platform/Services.h"

namespace testing_support {

struct ShownBox {
    QString text;
    QString caption;
    plat::Buttons buttons;
};

class FakeServices : public plat::Services {
public:
    // Installs itself for its lifetime and restores the previous services after.
    FakeServices();
    ~FakeServices() override;

    // Simulated clock.
    uint32_t clockMs = 1000;
    // Every tickMs() call advances the clock by this much, so polling loops
    // that never sleep still reach their time-outs.
    uint32_t tickStepMs = 1;
    // Called at every tickMs() before the clock moves: a rig with a real peer
    // (an instrument simulator's thread) holds the clock here until the peer
    // has answered what it was sent, so that the peer's share of the machine
    // does not decide whether an answer comes within its time.
    std::function<void()> onTick;
    QDateTime nowValue = QDateTime(QDate(2026, 6, 1), QTime(10, 0, 0));
    // Called at every processEvents() (after the real Qt pump when pumpQt).
    std::function<void()> onProcessEvents;
    // Called at every sleepMs() with the requested time, after the clock moved.
    std::function<void(uint32_t)> onSleep;
    bool pumpQt = false;

    // Answers for message boxes, in order; when empty, defaultAnswer.
    std::deque<int> answers;
    int defaultAnswer = plat::mrOk;
    std::vector<ShownBox> boxes;
    // Answers for input queries (nullopt-like: empty deque means cancel).
    std::deque<QString> queryAnswers;
    QStringList queries;
    QString openFileResult, saveFileResult, directoryResult;
    QStringList saveFilters;   // the file-type filters offered by each save dialog
    QStringList exceptions;
    int busyDepth = 0;
    int busyMax = 0;
    int pumpCount = 0;
    uint64_t sleptMs = 0;

    uint32_t tickMs() override;
    void sleepMs(uint32_t ms) override;
    QDateTime now() override { return nowValue; }
    void processEvents() override;
    void setBusyCursor(bool busy) override;
    int messageBox(const QString& text, const QString& caption, plat::Buttons buttons, plat::Icon icon) override;
    bool inputQuery(const QString& caption, const QString& prompt, QString& value) override;
    QString openFileName(const QString&, const QString&, const QString&) override { return openFileResult; }
    QString saveFileName(const QString&, const QString&, const QString& filter) override {
        saveFilters << filter;
        return saveFileResult;
    }
    QString selectDirectory(const QString&, const QString&) override { return directoryResult; }
    void showException(const QString& text) override { exceptions << text; }
    // Modal dialogs: each one's object name is recorded, then onDialog answers
    // it when set (it may show the dialog and press its keys), else
    // dialogResult is returned without showing it.
    QStringList dialogs;
    std::function<int(QDialog&)> onDialog;
    int dialogResult = 0;
    int runDialog(QDialog& dialog) override;

    // Texts of every message box shown so far.
    QStringList boxTexts() const;

private:
    plat::Services* previous_ = nullptr;
};

} // namespace testing_support
