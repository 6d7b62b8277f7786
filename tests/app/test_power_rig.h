// The main window on private settings and a private program folder, with
// its link on the in-memory serial line and a scripted instrument, for the
// power and command tests.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "app/Label.h"
#include "app/Main.h"
#include "app/Widgets.h"
#include "engine/Brova.h"
#include "engine/Mailbox.h"
#include "engine/WindowServices.h"
#include "platform/FileIo.h"
#include "platform/Settings.h"
#include "port/Portcom.h"
#include "sim/FakeLink.h"
#include "sim/HandshakeResponder.h"
#include "support/FakeServices.h"
#include "support/GraphPixels.h"
#include "support/ScriptedBrova.h"

namespace power_rig {

// The scripted driver with a good receiver gain and a small range, so a
// calibration passes without questions.
struct Driver : testing_support::ScriptedBrova {
    explicit Driver(TMainFrm* w = nullptr) : ScriptedBrova(w) {}
    void AutoSetup() override {
        RangeReel = 1.0f;
        ScriptedBrova::AutoSetup();
    }
    void CalibrateReceivers(bool full) override {
        KAmpl = 2500.0f;
        ScriptedBrova::CalibrateReceivers(full);
    }
};

// What a gauge shows, as drawn: false when its picture is that of a gauge
// of the same kind, size and colours that was never given a reading.
inline bool showsReading(Gauge* g) {
    Gauge blank(g->kind());
    blank.setPalette(g->palette());
    blank.setFont(g->font());
    blank.setEnabled(g->isEnabled());
    blank.setMinimumSize(g->minimumSize());
    blank.resize(g->size());
    const auto picture = [](QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_ARGB32); };
    return picture(g) != picture(&blank);
}

// Pixels of a lamp control drawn in the colour of lamp image 0 (normal, green).
inline int greenLampPixels(QWidget* lamp) {
    return testing_support::colourPixels(lamp->grab().toImage(), QColor(0, 170, 0), lamp->rect());
}

// The status row and the four receiver panels, as drawn: every gauge
// without a reading and every lamp out (no green), or the reverse for the
// gauges and lamps a connection fills.
struct StatusFace {
    std::vector<Gauge*> gauges;
    std::vector<QWidget*> lamps;
    explicit StatusFace(TMainFrm* f, bool receivers = true) {
        gauges = {f->DcDcGauge, f->BatterieGauge};
        lamps = {f->DcDcFlagImg, f->BatterieFlagImg};
        if (receivers) {
            gauges.insert(gauges.end(),
                          {f->RxBatterieGauge1, f->RxBatterieGauge2, f->RxBatterieGauge3, f->RxBatterieGauge4});
            lamps.insert(lamps.end(), {f->RxBatterieFlagImg1, f->RxBatterieFlagImg2, f->RxBatterieFlagImg3,
                                       f->RxBatterieFlagImg4});
        }
    }
    int gaugesWithReading() const {
        int n = 0;
        for (Gauge* g : gauges) n += showsReading(g) ? 1 : 0;
        return n;
    }
    int greenLamps() const {
        int n = 0;
        for (QWidget* l : lamps) n += greenLampPixels(l) > 0 ? 1 : 0;
        return n;
    }
};

struct WindowRig : ::testing::Test {
    testing_support::FakeServices services;
    QTemporaryDir tmp;
    QString program, data;
    TMainFrm* main = nullptr;
    sim::FakeLine line;
    sim::SimInstrument instrument;
    sim::HandshakeResponder handshake;
    sim::FakeSerialControl* control = nullptr;

    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        program = tmp.filePath(QStringLiteral("program"));
        data = tmp.filePath(QStringLiteral("data"));
        QDir().mkpath(program);
        QDir().mkpath(data);
        plat::setSettingsPath(tmp.filePath(QStringLiteral("settings.ini")));
        TMainFrm::SetProgramFolder(program);
        TMainFrm::SetUsbDeviceCounter([] { return 0; });
        main = new TMainFrm;
        new TLabelFrm(main);
        main->FormCreate();
        main->DataDirectory = data;
        main->connectCommandHandlers();
        // The link on the in-memory line, never opened yet.
        auto c = std::make_unique<sim::FakeSerialControl>(line);
        control = c.get();
        delete main->Port;
        main->Port = new TPortCOM(main, std::move(c));
        line.instrument = &instrument;
        handshake.install(instrument);
    }
    void TearDown() override {
        delete main;
        TMainFrm::SetDriverMaker(nullptr);
        TMainFrm::SetDialogRunner(nullptr);
        plat::setSettingsPath(QString());
        TMainFrm::SetProgramFolder(QString());
        TMainFrm::SetUsbDeviceCounter(nullptr);
    }

    // A scripted instrument in place of the window's one.
    Driver* installDriver() {
        delete main->Instrument;
        auto* d = new Driver(main);
        main->Instrument = d;
        return d;
    }
    // The window as a successful power-on leaves it, on a scripted driver
    // and an open link.
    Driver* powered() {
        Driver* d = installDriver();
        main->Port->SetState(1);
        main->Port->OpenedOnce = 1;
        main->NewNoiseMeasureBtn->setEnabled(true);
        main->ApplyConfigurationBtn->setEnabled(true);
        main->SetPoweredState(true);
        return d;
    }
    bool processingMenuShown() const { return main->Processing1->menuAction()->isVisible(); }
    bool checkingMenuShown() const { return main->Checking1->menuAction()->isVisible(); }
};

} // namespace power_rig
