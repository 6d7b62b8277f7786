/*
 * Implements the scripted services: each fake installs itself on construction and reinstates the
 * one before it on destruction, so fakes nest and must end in reverse order. Only tickMs and
 * sleepMs move the clock; boxes, queries and dialogs are recorded, then answered from queues or
 * fixed results.
 */
#include "support/FakeServices.h"

#include <QCoreApplication>
#include <QDialog>

namespace testing_support {

namespace {
plat::Services* g_current = nullptr;
}

FakeServices::FakeServices() {
    previous_ = g_current;
    g_current = this;
    plat::setServices(this);
}

FakeServices::~FakeServices() {
    g_current = previous_;
    plat::setServices(previous_);
}

// onTick runs before the step, so a waiting hook holds the clock; from 1000 with step 1 the first
// call returns 1001.
uint32_t FakeServices::tickMs() {
    if (onTick) onTick();
    clockMs += tickStepMs;
    return clockMs;
}

void FakeServices::sleepMs(uint32_t ms) {
    clockMs += ms;
    sleptMs += ms;
    if (onSleep) onSleep(ms);
}

void FakeServices::processEvents() {
    ++pumpCount;
    if (pumpQt && QCoreApplication::instance()) QCoreApplication::processEvents();
    if (onProcessEvents) onProcessEvents();
}

void FakeServices::setBusyCursor(bool busy) {
    busyDepth += busy ? 1 : -1;
    if (busyDepth > busyMax) busyMax = busyDepth;
}

// Boxes past the queued answers all get defaultAnswer, and every one is still recorded.
int FakeServices::messageBox(const QString& text, const QString& caption, plat::Buttons buttons, plat::Icon) {
    boxes.push_back({text, caption, buttons});
    if (answers.empty()) return defaultAnswer;
    const int a = answers.front();
    answers.pop_front();
    return a;
}

bool FakeServices::inputQuery(const QString& caption, const QString& prompt, QString& value) {
    queries << prompt;
    if (queryAnswers.empty()) return false;
    value = queryAnswers.front();
    queryAnswers.pop_front();
    return true;
}

int FakeServices::runDialog(QDialog& dialog) {
    dialogs << dialog.objectName();
    return onDialog ? onDialog(dialog) : dialogResult;
}

QStringList FakeServices::boxTexts() const {
    QStringList out;
    for (const auto& b : boxes) out << b.text;
    return out;
}

} // namespace testing_support
