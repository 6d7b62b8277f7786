/*
 * Drives the main window TMainFrm through a fixture that points its settings file, its program
 * folder and its USB device count at values each test controls. The tests check which settings are
 * read at construction and written at close, how stored port paths, command-line words and
 * "LastConfig.bin" shape the window after FormCreate, and how the close behaves with an open link,
 * a running command or a power-on handshake. Other tests cover the port menu, the USB icon, the
 * help file, the schedule dialog, the engine host's view of the window and the handling of damaged
 * settings files. Each window is built by create(), which attaches a TLabelFrm before FormCreate
 * runs, and TearDown puts every static hook back to its empty value.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <functional>

#include "app/Datetime.h"
#include "app/Label.h"
#include "app/Main.h"
#include "app/Maintools.h"
#include "app/Widgets.h"
#include "chart/Pesgvcl.h"
#include "engine/Brova.h"
#include "engine/EngineHost.h"
#include "engine/ResultSink.h"
#include "engine/WindowServices.h"
#include "engine/Mailbox.h"
#include "platform/FileIo.h"
#include "platform/SerialControl.h"
#include "platform/Settings.h"
#include "platform/UsbConverter.h"
#include "port/Portcom.h"
#include "port/Portusb.h"
#include "sim/FakeLink.h"
#include "support/FakeServices.h"

using testing_support::FakeServices;

namespace {

// Lets window messages run until done holds; the bound is only for a close
// that never comes, generous for a busy machine.
void runEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    // done is checked before each pass. After 30000 ms the loop just returns, so the caller's next
    // EXPECT is what reports a close that never happened.
    while (!done() && waited.elapsed() < 30000) {
        // Each pass lets posted events run for at most 20 ms, then sleeps 5 ms so the loop does
        // not spin while nothing is queued.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// A window on a private settings file and a private program folder.
struct MainWindow : ::testing::Test {
    // Collects message boxes, reported exceptions, queries and sleeps, and supplies the arguments
    // and the current time. It is declared first, so it is destroyed last, after TearDown has
    // deleted the window.
    FakeServices services;
    // Holds both the settings file and the program folder, and is removed with the fixture, so no
    // test sees another test's files.
    QTemporaryDir tmp;
    QString ini, program;
    // Deleted in TearDown. A test that deletes the window itself must set this to nullptr, or
    // TearDown deletes it a second time.
    TMainFrm* main = nullptr;
    // The counter lambda reads this on every call, so a test can change it between two calls to
    // MainWindowProc.
    int usbDevices = 0;

    void SetUp() override {
        // Test mode sends QStandardPaths locations to test folders instead of the real user's
        // folders.
        QStandardPaths::setTestModeEnabled(true);
        ini = tmp.filePath(QStringLiteral("settings.ini"));
        program = tmp.filePath(QStringLiteral("program"));
        QDir().mkpath(program);
        // The paths must be set before any window exists, because the constructor already reads
        // the settings (see StoredSettingsAreReadAtConstruction).
        plat::setSettingsPath(ini);
        TMainFrm::SetProgramFolder(program);
        // Captures this, so the counter is only valid while the fixture lives, which is why
        // TearDown clears it.
        TMainFrm::SetUsbDeviceCounter([this] { return usbDevices; });
    }
    void TearDown() override {
        delete main;
        // Every static hook is set back to empty so the next test starts from the built-in
        // choices.
        plat::setSettingsPath(QString());
        TMainFrm::SetProgramFolder(QString());
        TMainFrm::SetUsbDeviceCounter(nullptr);
        TMainFrm::SetDesktopOpener(nullptr);
    }
    TMainFrm* create(bool formCreate = true) {
        main = new TMainFrm;
        // The label form is built with the window before FormCreate runs.
        new TLabelFrm(main);
        // Passing false lets a test look at what the constructor alone did.
        if (formCreate) main->FormCreate();
        return main;
    }
    void writeIni(const QMap<QString, QString>& values) {
        // Each key goes under the Initialisation group. The QSettings object is destroyed at the
        // end of the call, which writes the file before the window reads it.
        QSettings s(ini, QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            s.setValue(QStringLiteral("Initialisation/") + it.key(), it.value());
    }
    bool tabShown(QWidget* page) { return main->PageControl1->isTabVisible(main->PageControl1->indexOf(page)); }
};

// Compares the pixel contents through QImage, so two separate pixmaps with the same picture count
// as equal.
bool samePicture(const QLabel* l, const QPixmap& pm) { return l->pixmap().toImage() == pm.toImage(); }

} // namespace

// With no settings file, the window starts on COM 1, with empty last directory and number, and
// with a data folder in the home directory. Closing then writes all four keys.
TEST_F(MainWindow, FirstStartThenCloseWritesAllFourValues) {
    create();
    EXPECT_EQ(main->PortNum, 1);
    EXPECT_TRUE(main->LastDirectory.isEmpty());
    EXPECT_TRUE(main->NumInv.isEmpty());
    EXPECT_EQ(main->DataDirectory, QDir::homePath() + QStringLiteral("/Quillstane_Data"));
    EXPECT_FALSE(QFile::exists(ini));  // reading creates nothing

    main->LastDirectory = QStringLiteral("/data/Sounding0007");
    // Nothing is running, so the close completes at once and returns true.
    EXPECT_TRUE(main->close());
    QSettings s(ini, QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("Initialisation/PortNum")).toInt(), 1);
    // NumInv is still empty, so the test checks only that the key was written.
    EXPECT_TRUE(s.contains(QStringLiteral("Initialisation/NumInv")));
    EXPECT_EQ(s.value(QStringLiteral("Initialisation/LastDirectory")).toString(), QStringLiteral("/data/Sounding0007"));
    EXPECT_EQ(s.value(QStringLiteral("Initialisation/DataDirectory")).toString(), main->DataDirectory);
}

TEST_F(MainWindow, StoredSettingsAreReadAtConstruction) {
    writeIni({{QStringLiteral("PortNum"), QStringLiteral("5")},
              {QStringLiteral("NumInv"), QStringLiteral("A-17")},
              {QStringLiteral("LastDirectory"), QStringLiteral("/field/Sounding0002")},
              {QStringLiteral("DataDirectory"), QStringLiteral("/field")}});
    // Without FormCreate the values are already present, so construction is what reads them.
    create(false);
    EXPECT_EQ(main->PortNum, 5);
    EXPECT_EQ(main->NumInv, QStringLiteral("A-17"));
    EXPECT_EQ(main->LastDirectory, QStringLiteral("/field/Sounding0002"));
    EXPECT_EQ(main->DataDirectory, QStringLiteral("/field"));
}

// The device paths of COM 1..4 and of the USB converter come from the
// settings; empty or absent values leave the built-in choice.
TEST_F(MainWindow, StoredDevicePathsReachThePortTable) {
    // Its destructor puts the static port tables back at the end of the test. These tables outlive
    // the window and would otherwise carry into later tests.
    struct Restore {
        ~Restore() {
            plat::SerialControl::resetPortPaths();
            plat::SerialUsbConverter::setDevicePath(QString());
        }
    } restore;
    // Cleared first so paths left by an earlier test cannot make this one pass.
    plat::SerialControl::resetPortPaths();
    plat::SerialUsbConverter::setDevicePath(QString());

    // Port3Path is empty and Port4Path has spaces around it. The expectations below show the empty
    // value is ignored and the spaced one is trimmed.
    writeIni({{QStringLiteral("Port1Path"), QStringLiteral("/dev/ttyUSB0")},
              {QStringLiteral("Port3Path"), QString()},
              {QStringLiteral("Port4Path"), QStringLiteral("  /dev/pts/9 ")},
              {QStringLiteral("UsbDevicePath"), QStringLiteral("/dev/ttyUSB3")}});
    create();
    EXPECT_EQ(plat::SerialControl::portPath(1), QStringLiteral("/dev/ttyUSB0"));
    // An absent key keeps the built-in path: COM n gives /dev/ttyS(n-1), so COM 2 is /dev/ttyS1.
    EXPECT_EQ(plat::SerialControl::portPath(2), QStringLiteral("/dev/ttyS1"));  // absent
    EXPECT_EQ(plat::SerialControl::portPath(3), QStringLiteral("/dev/ttyS2"));  // empty
    EXPECT_EQ(plat::SerialControl::portPath(4), QStringLiteral("/dev/pts/9"));
    EXPECT_EQ(plat::SerialUsbConverter::devicePath(), QStringLiteral("/dev/ttyUSB3"));
}

TEST_F(MainWindow, NoStoredDevicePathsKeepTheDefaults) {
    plat::SerialControl::resetPortPaths();
    plat::SerialUsbConverter::setDevicePath(QString());
    // Only PortNum is stored, so every device path must stay at its built-in value.
    writeIni({{QStringLiteral("PortNum"), QStringLiteral("2")}});
    create();
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(plat::SerialControl::portPath(n), QStringLiteral("/dev/ttyS%1").arg(n - 1));
    EXPECT_TRUE(plat::SerialUsbConverter::devicePath().isEmpty());
}

TEST_F(MainWindow, StoredPortNumberOutsideTheFiveLinksGivesComOne) {
    // Only 1 to 5 are kept. Anything else, including text that is not a number, gives COM 1, and a
    // link object is still created.
    const struct { const char* stored; int expected; } cases[] = {
        {"0", 1}, {"6", 1}, {"-3", 1}, {"250", 1}, {"abc", 1}, {"4", 4}, {"5", 5}, {"1", 1},
    };
    for (const auto& c : cases) {
        writeIni({{QStringLiteral("PortNum"), QLatin1String(c.stored)}});
        create();
        EXPECT_EQ(main->PortNum, c.expected) << c.stored;
        EXPECT_NE(main->Port, nullptr) << c.stored;
        // Each case builds a fresh window, so the previous one is deleted and the pointer cleared
        // before the next create().
        delete main;
        main = nullptr;
    }
}

TEST_F(MainWindow, CommandLineWords) {
    // Worked cases: "TEST" and "test" both turn on the service menu and the filter check and lower
    // the dead-time minimum to 10. "raw" turns all of them off even when it comes with "test" or
    // "check". "phase-cyclingx" matches nothing, so words must match whole, in any letter case.
    const struct {
        QStringList args;
        bool service, filter, phaseMark;
        int deadTimeMin;
    } cases[] = {
        {{}, false, false, false, 15},
        {{"TEST"}, true, true, false, 10},
        {{"test", "check"}, true, true, false, 10},
        {{"check"}, false, true, false, 15},
        {{"raw", "check"}, false, false, false, 15},
        {{"raw", "test"}, false, false, false, 15},
        {{"Phase-Cycling"}, false, false, true, 15},
        {{"test", "pulsex10", "phase-cycling"}, true, true, true, 10},
        {{"phase-cyclingx"}, false, false, false, 15},
    };
    for (const auto& c : cases) {
        const QString label = c.args.join(' ');
        // The arguments are set before create(), which is when the window reads them.
        services.setArgs(c.args);
        create();
        EXPECT_EQ(main->HardTest1->menuAction()->isVisible(), c.service) << label.toStdString();
        EXPECT_EQ(main->Checkfilter1->isVisible(), c.filter) << label.toStdString();
        EXPECT_EQ(tabShown(main->SignalTbs), c.service) << label.toStdString();
        EXPECT_EQ(tabShown(main->HardwareTbs), c.service) << label.toStdString();
        // The phase-cycling mark is seen only as the end of the window title.
        EXPECT_EQ(main->windowTitle().endsWith(QStringLiteral("Quillstane<Phase cycling>")), c.phaseMark)
            << label.toStdString();
        EXPECT_EQ(main->DeadTimeEdt->minimum(), c.deadTimeMin) << label.toStdString();
        delete main;
        main = nullptr;
    }
}

// After FormCreate the mailbox is idle with no request, the power is off, the configuration page
// is current, and the processing, checking and export items are hidden or disabled.
TEST_F(MainWindow, FormCreateState) {
    create();
    ASSERT_NE(main->Mailbox, nullptr);
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_EQ(main->Mailbox->Request, 0);
    EXPECT_FALSE(main->Processing1->menuAction()->isVisible());
    EXPECT_FALSE(main->Checking1->menuAction()->isVisible());
    EXPECT_FALSE(main->ApplyConfigurationBtn->isEnabled());
    EXPECT_FALSE(main->NewNoiseMeasureBtn->isEnabled());
    EXPECT_EQ(main->PageControl1->currentWidget(), main->ConfigurationTS);
    EXPECT_TRUE(tabShown(main->ProtonTbs));
    EXPECT_TRUE(tabShown(main->ConfigurationTS));
    EXPECT_FALSE(main->RxLoopShapeList2->isEnabled());
    EXPECT_FALSE(main->RxTurnNumberEdt4->isEnabled());
    EXPECT_FALSE(main->Powered);
    // tagOf(RunBtn) is 0 while nothing runs; NoiseMonitorItemAsksOnceAndReturnsTheWindowToIdle
    // checks the same value after a run is cancelled.
    EXPECT_EQ(tagOf(main->RunBtn), 0);
    EXPECT_EQ(main->Stop1->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_FALSE(main->Exportandsave1->isEnabled());
    EXPECT_FALSE(main->FFTMagnitude1->isEnabled());
}

TEST_F(MainWindow, SpinLimitsAfterFormCreate) {
    create();
    // Each row is one spin box's expected range after FormCreate. The object name goes into the
    // failure message so a mismatch names its box.
    const struct { SpinEdit* edit; int min, max; } cases[] = {
        {main->RecordingTimeEdt, 0, 1000},    {main->RecordingTime2Edt, 0, 1000},
        {main->NoiseAcquisitionEdt, 0, 1000}, {main->DelayTimeEdt, 0, 2900},
        {main->PulseMomentEdt, 5, 40},        {main->PulseDurationEdt, 10, 80},
        {main->PulseDuration2Edt, 10, 80},    {main->DeadTimeEdt, 15, 100},
        {main->PhaseSecondPulseEdt, 1, 100},  {main->PercentPowerEdt, 0, 430},
        {main->PowerLineFreqEdt, 20, 125},    {main->RangeValueEdt, 4000, 200000},
        {main->StackingNumberEdt, 2, 1024},   {main->TurnNumberEdt, 1, 80},
        {main->RxTurnNumberEdt1, 1, 80},      {main->RxTurnNumberEdt3, 1, 12},
        {main->FilterOrderEdt, 1, 9},         {main->SampleRateDividerEdt, 1, 8},
        {main->DelayTime3Edt, 0, 100},        {main->RecordingTime3Edt, 0, 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.edit->minimum(), c.min) << c.edit->objectName().toStdString();
        EXPECT_EQ(c.edit->maximum(), c.max) << c.edit->objectName().toStdString();
    }
    // The filter order moves in steps of 2 across its range of 1 to 9.
    EXPECT_EQ(main->FilterOrderEdt->singleStep(), 2);
}

TEST_F(MainWindow, LastConfigRestoredAtFormCreate) {
    // Written as the last configuration file in the program folder before the window exists, so
    // FormCreate finds it.
    plat::StringList list;
    list.addValue(QStringLiteral("LoopType"), 3);
    list.addValue(QStringLiteral("LoopSize"), QStringLiteral("40"));
    list.addValue(QStringLiteral("TurnNumber"), 2);
    list.addValue(QStringLiteral("PulseMoment"), 24);
    list.addValue(QStringLiteral("LarmorFreq"), QStringLiteral("2100"));
    list.addValue(QStringLiteral("FilterType"), 2);
    list.addValue(QStringLiteral("Comment"), QString());
    // The plain line after the Comment entry is what ends up as the text of EditTxt.
    list.add(QStringLiteral("north field"));
    ASSERT_TRUE(list.saveToFile(plat::joinPath(program, QStringLiteral("LastConfig.bin"))));
    create();
    EXPECT_EQ(main->LoopShapeList->currentIndex(), 3);
    EXPECT_EQ(main->LoopSizeEdt->text(), QStringLiteral("40"));
    // The restored loop size fills both the transmit and the first receive loop boxes.
    EXPECT_EQ(main->RxLoopSizeEdt1->text(), QStringLiteral("40"));
    EXPECT_EQ(main->TurnNumberEdt->value(), 2);
    EXPECT_EQ(main->PulseMomentEdt->value(), 24);
    EXPECT_EQ(main->LarmorFrequencyEdt->text(), QStringLiteral("2100"));
    EXPECT_EQ(main->EarthMagFieldEdt->text(), QStringLiteral("49321.9"));
    // The restored filter type enables the filter order box.
    EXPECT_TRUE(main->FilterOrderEdt->isEnabled());
    EXPECT_EQ(main->EditTxt->toPlainText(), QStringLiteral("north field"));
    EXPECT_TRUE(services.exceptions.isEmpty());
    // The instrument's record took the restored settings.
    ASSERT_NE(main->Instrument, nullptr);
    EXPECT_EQ(main->Instrument->PulseMoment, 24);
    // For loop list index 3 the instrument record holds 4.
    EXPECT_EQ(main->Instrument->LoopType, 4);
    EXPECT_FLOAT_EQ(main->Instrument->LarmorFreq, 2100.0f);
}

// Without a last configuration file the boxes hold their built-in values and no exception is
// reported.
TEST_F(MainWindow, NoLastConfigShowsTheDefaults) {
    create();
    EXPECT_EQ(main->LarmorFrequencyEdt->text(), QStringLiteral("2000"));
    EXPECT_EQ(main->FilterTypeGb->itemIndex(), 1);
    EXPECT_EQ(main->SampleRateDividerEdt->value(), 4);
    EXPECT_TRUE(services.exceptions.isEmpty());
}

TEST_F(MainWindow, UnreadableLastConfigIsReportedAndGivesTheDefaults) {
    // A folder where the file should be: it exists but cannot be read.
    QDir().mkpath(plat::joinPath(program, QStringLiteral("LastConfig.bin")));
    create();
    ASSERT_EQ(services.exceptions.size(), 1);
    EXPECT_TRUE(services.exceptions[0].contains(QStringLiteral("LastConfig.bin")));
    EXPECT_EQ(main->LarmorFrequencyEdt->text(), QStringLiteral("2000"));
}

namespace {

// Points a variable of the environment elsewhere for its lifetime.
class ScopedEnv {
public:
    // Whether the variable was set is noted before qputenv changes it, so the destructor can tell
    // an unset variable from an empty one.
    ScopedEnv(const char* name, const QString& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
        qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnv() {
        // A variable that was set gets its old value back; one that was not set is removed again.
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

} // namespace

TEST_F(MainWindow, SettingsFilesGoToTheUserFolderWhenTheProgramFolderIsNotWritable) {
    // A user folder of this test's own: tests running at the same time
    // write settings files into the shared one.
    const QString home = tmp.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    // All four variables point into the test's own home, so the writable location computed below
    // lies inside it; the ASSERT on user checks this.
    const ScopedEnv homeEnv("HOME", home);
    const ScopedEnv dataEnv("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    const ScopedEnv configEnv("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    const ScopedEnv cacheEnv("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    // A "folder" inside a regular file can be written by nobody.
    QFile blocker(tmp.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // No folder can be created under a regular file, so this program folder can never be written.
    const QString readOnly = tmp.filePath(QStringLiteral("blocker/program"));
    TMainFrm::SetProgramFolder(readOnly);
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_TRUE(user.startsWith(home)) << user.toStdString();
    ASSERT_FALSE(QFile::exists(plat::joinPath(user, QStringLiteral("LastConfig.bin"))));

    // The save folder moves to the user folder, but while no copy exists there the read path still
    // names the program folder.
    EXPECT_EQ(TMainFrm::WritableSettingsFolder(), user);
    EXPECT_EQ(TMainFrm::LastConfigReadPath(), plat::joinPath(readOnly, QStringLiteral("LastConfig.bin")));
    create();
    main->PulseMomentEdt->setValue(33);
    // Saving goes to the user folder, and the second window below reads the value 33 back, so
    // reading uses that copy once it exists.
    ASSERT_TRUE(main->SaveConfigurationClick());
    EXPECT_TRUE(QFile::exists(plat::joinPath(user, QStringLiteral("LastConfig.bin"))));
    EXPECT_EQ(TMainUserConfig::LastConfigPath(), plat::joinPath(user, QStringLiteral("LastConfig.bin")));
    delete main;
    main = nullptr;

    // The window is deleted in the body, before the ScopedEnv destructors restore the real home at
    // the end of scope.
    create();
    EXPECT_EQ(main->PulseMomentEdt->value(), 33);
    // The window goes while this test's user folder is still its own.
    delete main;
    main = nullptr;
}

TEST_F(MainWindow, WritableProgramFolderKeepsTheSettingsBesideTheProgram) {
    // When the program folder can be written, settings are saved there.
    EXPECT_EQ(TMainFrm::WritableSettingsFolder(), program);
    create();
    ASSERT_TRUE(main->SaveConfigurationClick());
    EXPECT_TRUE(QFile::exists(plat::joinPath(program, QStringLiteral("LastConfig.bin"))));
}

TEST_F(MainWindow, CloseWithAnOpenPortClosesItAndDeletesNothingTwice) {
    create();
    sim::FakeLine line;
    auto control = std::make_unique<sim::FakeSerialControl>(line);
    // The test deletes the window's own link before replacing it, so only the new one is left for
    // the window to handle.
    delete main->Port;
    main->Port = new TPortCOM(main, std::move(control));
    // State 1 opens the link over the simulated line.
    main->Port->SetState(1);
    ASSERT_GT(main->Port->IsOpen(), 0);
    EXPECT_TRUE(main->close());
    // The link object is still there after the close, so the close closed it without deleting it.
    EXPECT_EQ(main->Port->IsOpen(), 0);
    EXPECT_EQ(main->Instrument, nullptr);
    EXPECT_TRUE(QFile::exists(ini));
}

namespace {
// A serial link that notes its escapes, sleeps and close in order.
struct NotingPort : TPortCOM {
    QStringList& log;
    NotingPort(QStringList& l, sim::FakeLine& line)
        : TPortCOM(nullptr, std::make_unique<sim::FakeSerialControl>(line)), log(l) {}
    int SendEscape(uint8_t c) override {
        log << QStringLiteral("escape %1").arg(QChar(c));
        return 0;
    }
    void Close() override {
        log << QStringLiteral("close");
        TPortCOM::Close();
    }
};
} // namespace

TEST_F(MainWindow, CloseSendsTheEscapeZToTheMultiReceiverModelFirst) {
    // Model 64 must receive escape Z, then a 30 ms sleep, then the close, in that order. Model 9
    // gets the close first.
    for (const int model : {64, 9}) {
        create();
        QStringList log;
        // Sleeps go into the same log, so their order relative to the escape and the close can be
        // checked.
        services.onSleep = [&](uint32_t ms) { log << QStringLiteral("sleep %1").arg(ms); };
        sim::FakeLine line;
        delete main->Port;
        main->Port = new NotingPort(log, line);
        main->Port->SetState(1);
        main->Instrument->ModelCode = model;
        EXPECT_TRUE(main->close());
        if (model == 64)
            EXPECT_EQ(log.mid(0, 3), QStringList({"escape Z", "sleep 30", "close"})) << log.join(", ").toStdString();
        else
            EXPECT_EQ(log.value(0), QStringLiteral("close")) << log.join(", ").toStdString();
        EXPECT_EQ(main->Port->IsOpen(), 0);
        EXPECT_EQ(main->Instrument, nullptr);
        // Cleared before log goes out of scope, because the hook captures log by reference.
        services.onSleep = nullptr;
        delete main;
        main = nullptr;
    }
}

TEST_F(MainWindow, CloseWithTheLinkClosedSendsNothing) {
    create();
    sim::FakeLine line;
    delete main->Port;
    // The link is never opened here, so the close must write nothing to the line.
    main->Port = new TPortCOM(main, std::make_unique<sim::FakeSerialControl>(line));
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(line.written.empty());
    EXPECT_EQ(main->Port->IsOpen(), 0);
}

TEST_F(MainWindow, CloseDuringARunningCommandStopsItAndClosesAfterwards) {
    create();
    // Posting Run makes the mailbox busy, as a running sounding would.
    ASSERT_TRUE(main->Mailbox->Post(request::Run));  // a sounding runs in a nested loop
    main->LastDirectory = QStringLiteral("/x");
    // The close is refused for now; it only asks the command to stop by setting Stop.
    EXPECT_FALSE(main->close());
    EXPECT_EQ(main->Mailbox->Request, request::Stop);
    EXPECT_FALSE(QFile::exists(ini));  // nothing taken down yet
    EXPECT_NE(main->Instrument, nullptr);

    // The command sees the stop and returns.
    main->Mailbox->Reset();
    // The close that was refused completes later from the event loop, and the settings file
    // appears only then.
    runEventsUntil([&] { return QFile::exists(ini); });
    EXPECT_TRUE(QFile::exists(ini));
    EXPECT_EQ(main->Instrument, nullptr);
}

TEST_F(MainWindow, DeviceChangeRefreshesTheUsbIcon) {
    // PortNum 5 selects the USB link. The icon shows ImageList3[0] with no device present and
    // ImageList3[1] with one.
    writeIni({{QStringLiteral("PortNum"), QStringLiteral("5")}});
    create();
    TPortVirt* port = main->Port;
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(main->USBLink1->isChecked());
    EXPECT_TRUE(samePicture(main->Image2, main->ImageList3[0]));
    usbDevices = 1;
    // MainWindowProc reads the device counter again and changes only the icon.
    main->MainWindowProc();
    EXPECT_TRUE(samePicture(main->Image2, main->ImageList3[1]));
    EXPECT_EQ(main->Port, port);  // the link object is not touched
    usbDevices = 0;
    main->MainWindowProc();
    EXPECT_TRUE(samePicture(main->Image2, main->ImageList3[0]));
}

TEST_F(MainWindow, ComPortIconAndCheckMark) {
    // With COM 3 chosen, its menu item is checked and the icon is ImageList3[4].
    writeIni({{QStringLiteral("PortNum"), QStringLiteral("3")}});
    create();
    EXPECT_TRUE(main->Com31->isChecked());
    EXPECT_FALSE(main->Com11->isChecked());
    EXPECT_TRUE(samePicture(main->Image2, main->ImageList3[4]));
}

TEST_F(MainWindow, HelpFileOpensWithTheDesktopViewerWhenPresent) {
    QUrl opened;
    // The opener records the URL it is given instead of opening anything.
    TMainFrm::SetDesktopOpener([&](const QUrl& u) {
        opened = u;
        return true;
    });
    create();
    // With no help file, one box names the missing file and the opener is not called.
    main->ShowHelp();
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_TRUE(services.boxes[0].text.contains(QStringLiteral("Quillstane.chm")));
    EXPECT_TRUE(opened.isEmpty());

    // An empty file is enough: once it exists, the opener gets its local URL and no second box is
    // shown.
    QFile help(plat::joinPath(program, QStringLiteral("Quillstane.chm")));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    main->ShowHelp();
    EXPECT_EQ(opened, QUrl::fromLocalFile(plat::joinPath(program, QStringLiteral("Quillstane.chm"))));
    EXPECT_EQ(services.boxes.size(), 1u);
}

TEST_F(MainWindow, MenusAndNamedControls) {
    create();
    const char* names[] = {"Fichier1", "Quitter1", "Apropos1", "Rubriquedaide1", "HardTest1", "Checkfilter1",
        "Com11", "Com41", "USBLink1", "Status1", "Stop1", "Rxaddress1", "DcDcAddress1", "Exportandsave1",
        "Homepage1", "Productsupport1", "FFTMagnitude1", "FFTPhase1", "PowerOnOffBtn", "Image2", "RsOnImg",
        "RsOffImg", "ReplayBtn", "RewindBtn", "WindBtn", "ApplyConfigurationBtn", "NewNoiseMeasureBtn",
        "LoadConfigurationBtn", "SaveAsConfigurationBtn", "DefaultConfigurationBtn", "BrowseFilenameBtn",
        "ScheduleBtn", "Refresh1", "MainGraph", "MomentGraph", "SystemGraph", "Panel4", "Signal2Gb",
        "Pulse1Lbl", "Amplitude2Lbl", "Decay1Lbl", "Freq2Lbl", "Phase1Lbl", "NoiseLbl", "RawGraph", "FftGraph",
        "RxGraph1", "RxGraph4", "RxBatterieFlagImg2", "RxVersionStT3", "RxGainFactorStT1", "RxPhaseSignalStT4",
        "PhaseCalibrationStT2", "RxRangeStT1", "RxBatterieGauge3", "TemperatureStT4", "RxNoiseStT2"};
    // Each name must be found by objectName somewhere among the window's children.
    for (const char* n : names) EXPECT_NE(main->findChild<QObject*>(QLatin1String(n)), nullptr) << n;
    EXPECT_EQ(main->ImageList3.size(), 6);
    EXPECT_EQ(main->StartAcquisition1->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(main->PowerOnOff1->shortcut(), QKeySequence(Qt::Key_F2));
    // The USB item's tag, 5, matches the PortNum that choosing it gives (see
    // PortChoiceBeforeAndAfterTheLinkWasOpened).
    EXPECT_EQ(tagOf(main->USBLink1), 5);
}

TEST_F(MainWindow, SettingsThatCannotBeWrittenAreReportedAndTheCloseGoesOn) {
    QFile blocker(tmp.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The settings path lies under a regular file, so saving at close must fail.
    plat::setSettingsPath(tmp.filePath(QStringLiteral("blocker/settings.ini")));
    create();
    // The failure is reported in one box with a fixed text, and the close still goes on and
    // releases the instrument.
    EXPECT_TRUE(main->close());
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, QStringLiteral("The settings could not be saved."));
    EXPECT_EQ(main->Instrument, nullptr);
}

TEST_F(MainWindow, PortChoiceBeforeAndAfterTheLinkWasOpened) {
    create();
    // A never-opened link is replaced by one of the chosen kind.
    main->ComCheck(main->USBLink1);
    EXPECT_EQ(main->PortNum, 5);
    EXPECT_NE(dynamic_cast<TPortUSB*>(main->Port), nullptr);
    main->ComCheck(main->Com31);
    EXPECT_EQ(main->PortNum, 3);
    EXPECT_TRUE(main->Com31->isChecked());
    EXPECT_NE(dynamic_cast<TPortCOM*>(main->Port), nullptr);
    EXPECT_TRUE(services.boxes.empty());

    // Once the link has been opened, another choice keeps the same link object, restores the old
    // check mark and shows one warning box.
    main->Port->SetState(3);  // opened once
    TPortVirt* opened = main->Port;
    main->ComCheck(main->USBLink1);
    EXPECT_EQ(main->PortNum, 3);
    EXPECT_EQ(main->Port, opened);
    EXPECT_TRUE(main->Com31->isChecked());
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, QStringLiteral("Please restart program to used that port"));
    EXPECT_EQ(services.boxes[0].caption, QStringLiteral("WARNING"));
    // Choosing the port already in use shows no warning.
    main->ComCheck(main->Com31);  // the same port: no warning
    EXPECT_EQ(services.boxes.size(), 1u);
    // Sets the link back to state 0 before the window is taken down.
    main->Port->SetState(0);
}

TEST_F(MainWindow, ScheduleButtonSetsTheStartAndCancelMeansNoDelay) {
    create();
    const QDateTime later = services.nowValue.addSecs(3600);
    // The runner works the dialog directly: it sets the date and time, presses OK and returns the
    // dialog's result.
    TMainFrm::SetDialogRunner([&](QDialog& d) {
        auto& dt = static_cast<TDateHeureFrm&>(d);
        dt.DatePicker->setDate(later.date());
        dt.TimePicker->setTime(later.time());
        dt.OkBtnClick();
        return dt.result();
    });
    main->ScheduleBtnClick();
    EXPECT_EQ(main->ScheduledStart, later);

    // A rejected dialog sets the start to the current time from services.nowValue, which means no
    // delay.
    TMainFrm::SetDialogRunner([](QDialog&) { return int(QDialog::Rejected); });
    main->ScheduleBtnClick();
    EXPECT_EQ(main->ScheduledStart, services.nowValue);
    // The runner is static, so it is cleared before the next test.
    TMainFrm::SetDialogRunner(nullptr);
}

TEST_F(MainWindow, EngineWritesReachTheWindow) {
    create();
    EngineHost& host = engineHost();
    EXPECT_EQ(host.MainGraph(), main->MainGraph);
    EXPECT_EQ(host.MomentGraph(), main->MomentGraph);
    EXPECT_EQ(host.SystemGraph(), main->SystemGraph);
    // Labels written through the engine's result sink show up at once in the window's labels.
    host.Results().SetLabel(ResultLabel::Freq2Lbl, QStringLiteral("2001.5"));
    host.Results().SetLabel(ResultLabel::NoiseLbl, QStringLiteral("12.5"));
    EXPECT_EQ(main->Freq2Lbl->text(), QStringLiteral("2001.5"));
    EXPECT_EQ(main->NoiseLbl->text(), QStringLiteral("12.5"));
    main->SystemGraph->SetManualMinY(-7.0);
    // The engine reads the graph limits from the window's graphs, so the value set here is the
    // value it sees.
    EXPECT_DOUBLE_EQ(host.Results().SystemGraph().ManualMinY(), main->SystemGraph->GetManualMinY());
    EXPECT_DOUBLE_EQ(host.Results().MainGraph().ManualMaxY(), main->MainGraph->GetManualMaxY());
    host.SetTabVisible(EngineTab::Signal, true);
    EXPECT_TRUE(tabShown(main->SignalTbs));
    host.ShowTab(EngineTab::Signal);
    EXPECT_EQ(main->PageControl1->currentWidget(), main->SignalTbs);
    host.SetSignal2Visible(true);
    EXPECT_FALSE(main->Signal2Gb->isHidden());
    host.Results().SetWindowEnabled(false);
    // Disabling from the engine disables the whole window. It is enabled again before the window
    // is deleted.
    EXPECT_FALSE(main->isEnabled());
    host.Results().SetWindowEnabled(true);

    delete main;
    main = nullptr;
    // Deleting the window clears the engine host's pointers to its graphs.
    EXPECT_EQ(engineHost().MainGraph(), nullptr);  // nothing left pointing at the window
    // The services give the same mailbox object on each call.
    EXPECT_EQ(&windowServices().Mailbox(), &windowServices().Mailbox());
}

TEST_F(MainWindow, CloseDuringAPowerOnHandshakeWaitsForIt) {
    create();
    main->beginInstrumentCall();  // the handshake lets window messages run
    // While the instrument call runs, the close is refused and the instrument is kept.
    EXPECT_FALSE(main->close());
    EXPECT_NE(main->Instrument, nullptr);
    main->endInstrumentCall();
    // Ending the call lets the close that was put off finish from the event loop.
    runEventsUntil([&] { return QFile::exists(ini); });
    EXPECT_TRUE(QFile::exists(ini));
    EXPECT_EQ(main->Instrument, nullptr);
}

// A damaged settings file or "LastConfig.bin" at start: the operator is told
// which file, the defaults are used, the damaged file is kept aside, and the
// close that follows writes fresh files without claiming a failure.
TEST_F(MainWindow, DamagedSettingsFilesAreNamedKeptAsideAndReplaced) {
    struct Case {
        const char* name;
        // True names "LastConfig.bin" as the damaged file, false names the settings file.
        bool lastConfig;        // the damaged file is "LastConfig.bin", else the settings
        QByteArray bytes;
    };
    const Case cases[] = {
        {"settings with a broken line", false, QByteArray("[Initialisation]\nPortNum=3\n\x01\x02 [[[ \n=\n")},
        {"settings with an open section", false, QByteArray("[Initialisation\nPortNum=2\n")},
        {"last settings of random bytes", true, QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x01", 18)},
        {"last settings of another file's text", true, QByteArray("Sounding of 12 June\r\nmoments 24\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window left by the previous case is removed first; on the first pass main is nullptr
        // and the delete does nothing.
        delete main;
        main = nullptr;
        services.boxes.clear();
        services.exceptions.clear();
        const QString last = plat::joinPath(program, QStringLiteral("LastConfig.bin"));
        // Both files and any copies kept aside by earlier cases are removed, so each case starts
        // with only its own damaged file.
        QFile::remove(ini);
        QFile::remove(last);
        for (const QString& f : QDir(tmp.path()).entryList({"*.damaged*"})) QFile::remove(tmp.filePath(f));
        for (const QString& f : QDir(program).entryList({"*.damaged*"})) QFile::remove(plat::joinPath(program, f));
        const QString damaged = c.lastConfig ? last : ini;
        {
            QFile f(damaged);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        create();
        // Exactly one box is expected. On failure every box text is printed.
        ASSERT_EQ(services.boxes.size(), 1u) << services.boxTexts().join("|").toStdString();
        const QString text = services.boxes[0].text;
        EXPECT_TRUE(text.contains(QStringLiteral("\"%1\" is damaged").arg(damaged))) << text.toStdString();
        EXPECT_TRUE(services.exceptions.isEmpty());
        // The defaults are in force.
        EXPECT_EQ(main->PortNum, 1);
        EXPECT_EQ(main->LarmorFrequencyEdt->text(), QStringLiteral("2000"));
        // The damaged file is kept whole under the name given.
        const QString aside = damaged + QStringLiteral(".damaged");
        EXPECT_TRUE(text.contains(aside)) << text.toStdString();
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.bytes);

        // Closing writes the settings and says nothing of a failure.
        services.boxes.clear();
        main->LastDirectory = QStringLiteral("/data/Sounding0009");
        // The close writes new settings without showing any box, even though the file read at
        // start was damaged.
        EXPECT_TRUE(main->close());
        EXPECT_TRUE(services.boxes.empty()) << services.boxTexts().join("|").toStdString();
        QSettings written(ini, QSettings::IniFormat);
        EXPECT_EQ(written.value(QStringLiteral("Initialisation/LastDirectory")).toString(),
                  QStringLiteral("/data/Sounding0009"));
    }
}
