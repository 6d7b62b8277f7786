// Power cycles of real instruments: a basic instrument, then (the program
// started again, as another link needs) the multi-receiver instrument, then
// the basic one again, each on its own link on a pseudo-terminal served by
// the instrument simulator. Each runs the smallest sounding, is powered off
// and powered on again. At every step each field of the results panels, the
// receiver panels and the automatic settings is looked at as drawn: a value
// shows only while it is the connected instrument's or the sounding's on
// display; otherwise the field is empty.
#include "test_sim_rig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QXmlStreamReader>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "app/Graph.h"
#include "app/Maintools.h"
#include "app/Typeofbrova.h"
#include "chart/Pesgvcl.h"
#include "engine/Brova.h"
#include "engine/Signal.h"
#include "qcustomplot.h"
#include "platform/SerialControl.h"
#include "platform/StringList.h"
#include "platform/UsbConverter.h"
#include "sim/Instruments.h"
#include "sim/PtyInstrument.h"
#include "support/GraphPixels.h"
#include "support/PtyClock.h"

namespace {

constexpr float kLarmorHz = 2075.0f;
constexpr int kMoments = 5;

// Whether a label draws any text: its picture against its picture without
// text.
bool drawsText(QLabel* l) {
    const auto picture = [l] { return l->grab().toImage().convertToFormat(QImage::Format_ARGB32); };
    const QImage drawn = picture();
    const QString text = l->text();
    l->setText(QString());
    const QImage blank = picture();
    l->setText(text);
    return drawn != blank;
}

// The words a graph paints, as its vector picture (which has the screen's
// layout) holds them.
QStringList paintedWords(PESGraph* g, const QString& file) {
    QStringList words;
    if (!g->engine().toFile(g->hObject(), chartengine::GraphFormat::Metafile, g->size(), file)) return words;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return words;
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text"))
            words << xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
    }
    return words;
}

// Pixels of a graph as drawn that are clearly blue (the colour of Signal P1,
// anti-aliased).
int bluePixels(PESGraph* g) {
    const QImage img = g->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            n += qBlue(p) > 160 && qRed(p) < 140 && qGreen(p) < 140 ? 1 : 0;
        }
    return n;
}

// The filled share of the progress bar as drawn, along its middle row.
double progressFill(QProgressBar* bar) {
    const QImage img = bar->grab().toImage();
    const QColor fill = bar->palette().color(QPalette::Highlight);
    const int filled =
        testing_support::colourPixels(img, fill, QRect(0, img.height() / 2, img.width(), 1), QRect(), 10);
    return img.width() > 0 ? double(filled) / img.width() : 0.0;
}

// What the graphs draw while they hold no sounding: the words (axis numbers
// and labels, titles, legend) of the three graph controls, and the picture
// of each receiver chart of the "Brova Mesk" tab.
struct EmptyGraphs {
    std::map<QString, QStringList> words;
    std::map<QString, QImage> charts;
};

// When a field shows a value.
enum class Shows {
    Never,          // not filled by this model
    Sounding,       // once a sounding has computed it, also after power-off, until the next power-on
    Connection,     // while powered: the connection reads it
    Calibration,    // while powered, once the calibration has measured it
    Measured,       // once the calibration has measured it, until the next power-on
    Hardware,       // from the connection on, until the next power-on
};

struct Field {
    const char* name;
    std::function<QLabel*(TMainFrm*)> label;
    Shows basic, multi;
};

#define FIELD(member, basic, multi) \
    Field { #member, [](TMainFrm* f) { return f->member; }, Shows::basic, Shows::multi }

// Every field of the "Signal 1" and "Signal 2" panels, the four receiver
// panels, the measured values, the hardware configuration and the automatic
// values of the settings.
const std::vector<Field>& fields() {
    static const std::vector<Field> all = {
        FIELD(Pulse1Lbl, Sounding, Sounding),
        FIELD(Amplitude1Lbl, Sounding, Sounding),
        FIELD(Decay1Lbl, Sounding, Sounding),
        FIELD(Freq1Lbl, Sounding, Sounding),
        FIELD(Phase1Lbl, Sounding, Sounding),
        FIELD(NoiseLbl, Sounding, Sounding),
        FIELD(Pulse2Lbl, Never, Never),   // single pulse
        FIELD(Amplitude2Lbl, Never, Never),
        FIELD(Decay2Lbl, Never, Never),
        FIELD(Freq2Lbl, Never, Never),
        FIELD(Phase2Lbl, Never, Never),
        FIELD(RxVersionStT1, Never, Connection),
        FIELD(RxGainFactorStT1, Never, Calibration),
        FIELD(RxPhaseSignalStT1, Never, Calibration),
        FIELD(PhaseCalibrationStT1, Never, Connection),
        FIELD(RxRangeStT1, Never, Calibration),
        FIELD(RxNoiseStT1, Never, Calibration),
        FIELD(TemperatureStT1, Never, Connection),
        FIELD(RxVersionStT2, Never, Connection),
        FIELD(RxGainFactorStT2, Never, Calibration),
        FIELD(RxPhaseSignalStT2, Never, Calibration),
        FIELD(PhaseCalibrationStT2, Never, Connection),
        FIELD(RxRangeStT2, Never, Calibration),
        FIELD(RxNoiseStT2, Never, Calibration),
        FIELD(TemperatureStT2, Never, Connection),
        FIELD(RxVersionStT3, Never, Connection),
        FIELD(RxGainFactorStT3, Never, Calibration),
        FIELD(RxPhaseSignalStT3, Never, Calibration),
        FIELD(PhaseCalibrationStT3, Never, Connection),
        FIELD(RxRangeStT3, Never, Calibration),
        FIELD(RxNoiseStT3, Never, Calibration),
        FIELD(TemperatureStT3, Never, Connection),
        FIELD(RxVersionStT4, Never, Connection),
        FIELD(RxGainFactorStT4, Never, Calibration),
        FIELD(RxPhaseSignalStT4, Never, Calibration),
        FIELD(PhaseCalibrationStT4, Never, Connection),
        FIELD(RxRangeStT4, Never, Calibration),
        FIELD(RxNoiseStT4, Never, Calibration),
        FIELD(TemperatureStT4, Never, Connection),
        FIELD(KAmplLbl, Measured, Measured),
        FIELD(NoiseSignalLbl, Measured, Measured),
        FIELD(ZAntLbl, Measured, Measured),
        FIELD(KamplHLbl, Measured, Measured),
        FIELD(PhaseSignalLbl, Measured, Measured),
        FIELD(PhaseCalibrLbl, Measured, Measured),
        FIELD(RangeLbl, Measured, Measured),
        FIELD(TxLoopVoltageLbl, Measured, Measured),
        FIELD(TxLoopCurrentLbl, Sounding, Sounding),
        FIELD(UGeneratorLbl, Measured, Measured),
        FIELD(UDcDcMaxLbl, Measured, Measured),
        FIELD(BatterieSystemLbl, Measured, Measured),
        FIELD(StackLbl, Measured, Measured),
        FIELD(ThrowLbl, Measured, Measured),
        FIELD(QLbl, Measured, Measured),
        FIELD(VersionLbl, Hardware, Hardware),
        FIELD(DcDcNumLbl, Hardware, Hardware),
        FIELD(DcDcNumConvLbl, Hardware, Hardware),
        FIELD(UDcMaxLbl, Hardware, Hardware),
        FIELD(UdcMinLbl, Hardware, Hardware),
        FIELD(UAntMaxLbl, Hardware, Hardware),
        FIELD(IAntMaxLbl, Hardware, Hardware),
        FIELD(WinOkLbl, Hardware, Hardware),
        FIELD(RangeValueLbl, Measured, Measured),
        FIELD(StackingNumberLbl, Measured, Measured),
    };
    return all;
}
#undef FIELD

enum class Step { PoweredOn, FirstMoment, SoundingDone, PoweredOff, PoweredOnAgain };

const char* stepName(Step s) {
    switch (s) {
    case Step::PoweredOn: return "after power-on";
    case Step::FirstMoment: return "in the first moment, before its first stack";
    case Step::SoundingDone: return "after the sounding";
    case Step::PoweredOff: return "after power-off";
    case Step::PoweredOnAgain: return "after power-on again";
    }
    return "";
}

bool expectedShown(Shows when, Step step) {
    switch (when) {
    case Shows::Never: return false;
    case Shows::Sounding: return step == Step::SoundingDone || step == Step::PoweredOff;
    case Shows::Connection: return step != Step::PoweredOff;
    case Shows::Calibration: return step == Step::FirstMoment || step == Step::SoundingDone;
    case Shows::Measured:
        return step == Step::FirstMoment || step == Step::SoundingDone || step == Step::PoweredOff;
    case Shows::Hardware: return true;
    }
    return false;
}

struct PowerCycle : power_rig::SimulatorRig {
    int soundings = 0;

    // The window as the program starts it again, on the same program folder
    // (its "LastConfig.bin") and settings.
    void restartProgram() {
        delete main;
        disconnectSimulator();
        main = new TMainFrm;
        new TLabelFrm(main);
        main->FormCreate();
        main->DataDirectory = data;
        main->connectCommandHandlers();
    }
    // The model's simulator on the window's link for it, the window shown.
    void connectInstrument(sim::Model model) {
        ASSERT_NO_FATAL_FAILURE(connectSimulator(model));
        main->LarmorFrequencyEdt->setText(QString::number(double(kLarmorHz)));
        main->show();
    }

    // The smallest sounding into a folder of its own.
    void configure() {
        configureTwoStacks(kMoments);
        const QString folder = plat::joinPath(data, QStringLiteral("Sounding%1").arg(++soundings));
        QDir().mkpath(folder);
        main->LastDirectory = folder;
        main->ScheduledStart = services.nowValue;
    }

    // Every field as drawn at this step.
    void checkFields(sim::Model model, Step step) {
        const bool multi = model == sim::Model::MultiReceiver;
        for (const Field& f : fields()) {
            const bool want = expectedShown(multi ? f.multi : f.basic, step);
            QLabel* l = f.label(main);
            EXPECT_EQ(drawsText(l), want) << f.name << " " << stepName(step) << " of model " << int(model)
                                          << ": \"" << l->text().toStdString() << "\"";
        }
    }
    // What the two engine graphs paint: no placeholder axis label.
    void checkAxisLabels(Step step) {
        for (PESGraph* g : {main->MainGraph, main->SystemGraph}) {
            const QStringList words = paintedWords(g, tmp.filePath(g->objectName() + QStringLiteral(".svg")));
            EXPECT_FALSE(words.isEmpty()) << g->objectName().toStdString();
            for (const QString& w : words)
                EXPECT_FALSE(w.contains(QStringLiteral("Axis #"))) << g->objectName().toStdString() << " paints \""
                                                                   << w.toStdString() << "\" " << stepName(step);
        }
        EXPECT_TRUE(paintedWords(main->MainGraph, tmp.filePath(QStringLiteral("m.svg"))).contains(QStringLiteral("nV")))
            << stepName(step);
        EXPECT_TRUE(paintedWords(main->SystemGraph, tmp.filePath(QStringLiteral("s.svg"))).contains(QStringLiteral("A")))
            << stepName(step);
    }
    EmptyGraphs emptyGraphs() {
        EmptyGraphs e;
        for (PESGraph* g : {main->MainGraph, main->MomentGraph, main->SystemGraph})
            e.words[g->objectName()] = paintedWords(g, tmp.filePath(g->objectName() + QStringLiteral("-e.svg")));
        for (QCustomPlot* c : {main->RxGraph1, main->RxGraph2, main->RxGraph3, main->RxGraph4}) {
            c->replot();
            e.charts[c->objectName()] = c->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        }
        return e;
    }
    // The graphs emptied at power-on draw exactly what they drew before the
    // first sounding: no curve, no scale and no axis number made of the
    // sounding before.
    void checkGraphsAsBeforeFirstSounding(const EmptyGraphs& before) {
        const EmptyGraphs now = emptyGraphs();
        for (const auto& [name, words] : before.words)
            EXPECT_EQ(now.words.at(name).join(QLatin1Char(' ')).toStdString(),
                      words.join(QLatin1Char(' ')).toStdString())
                << name.toStdString() << " " << stepName(Step::PoweredOnAgain);
        for (const auto& [name, picture] : before.charts)
            EXPECT_TRUE(now.charts.at(name) == picture) << name.toStdString() << " " << stepName(Step::PoweredOnAgain);
    }
    bool receiverPanelsGreyed() const {
        for (QFrame* p : {main->RxPanel1, main->RxPanel2, main->RxPanel3, main->RxPanel4})
            for (QWidget* w : p->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (w->isEnabled()) return false;
        return true;
    }
    void checkAutomaticValuesAtStart() {
        for (QLabel* l : {main->RangeValueLbl, main->StackingNumberLbl})
            EXPECT_FALSE(drawsText(l)) << l->objectName().toStdString() << " at start: \""
                                       << l->text().toStdString() << "\"";
        if (main->StackingNumberAutoCb->isChecked()) {
            EXPECT_FALSE(drawsText(main->StackMaxLbl)) << main->StackMaxLbl->text().toStdString();
        }
        plat::StringList file;
        if (!file.loadFromFile(TMainFrm::LastConfigReadPath())) return;   // the first start: no file yet
        plat::StringList now;
        TMainUserConfig().SaveToStrings(now);
        for (const char* key : {"AutoRangeValue", "AutoStackMax"})
            EXPECT_EQ(now.value(key), file.value(key)) << key;
    }
    QString typeOfBrovaPreselection() {
        QString chosen;
        TMainFrm::SetDialogRunner([&](QDialog& dialog) {
            if (auto* t = qobject_cast<TTypeOfBrovaFrm*>(&dialog)) chosen = t->SelectBrovaTypeCB->currentText();
            return int(QDialog::Rejected);
        });
        main->CapacitorBtnClick();
        TMainFrm::SetDialogRunner(nullptr);
        return chosen;
    }

    // Power on, sounding, power off, power on, with every field looked at.
    void cycle(sim::Model model) {
        SCOPED_TRACE(int(model));
        const bool multi = model == sim::Model::MultiReceiver;
        main->Connect1Click();
        ASSERT_TRUE(main->Powered) << services.boxTexts().join(" | ").toStdString();
        checkFields(model, Step::PoweredOn);
        checkAxisLabels(Step::PoweredOn);
        const EmptyGraphs beforeFirstSounding = emptyGraphs();
        EXPECT_FALSE(receiverPanelsGreyed() && multi);
        // The capacitor choice follows the instrument connected: the model-9
        // and the multi-receiver boards both take the Orin/Mesk capacitors.
        EXPECT_EQ(typeOfBrovaPreselection(), QStringLiteral("Brova Orin/Mesk"));

        configure();
        // The first moment, while its first stack is being taken (the
        // instrument's second after the loop check's): nothing computed yet.
        bool looked = false;
        services.onProcessEvents = [&] {
            if (looked || simStacks() < 2) return;
            looked = true;
            checkFields(model, Step::FirstMoment);
            EXPECT_EQ(main->Instrument->StackCorrect, 0);
            const int subsets = main->MainGraph->GetSubsets();
            ASSERT_GE(subsets, 2);
            const int points = main->MainGraph->GetPoints();
            int drawn = 0;
            for (int p = 0; p < points; ++p) drawn += std::isnan(main->MainGraph->GetYData(1, p)) ? 0 : 1;
            EXPECT_EQ(drawn, 0) << "Signal P1 has points before its first stack";
            // As drawn: no curve of Signal P1's colour across the window,
            // only its legend sample.
            EXPECT_LT(bluePixels(main->MainGraph), main->MainGraph->width() / 4);
            checkAxisLabels(Step::FirstMoment);
        };
        main->RunBtnClick();
        services.onProcessEvents = nullptr;
        ASSERT_TRUE(looked);
        ASSERT_TRUE(main->Powered) << services.boxTexts().join(" | ").toStdString();
        ASSERT_EQ(main->Instrument->LastMoment, kMoments - 1) << services.boxTexts().join(" | ").toStdString();
        checkFields(model, Step::SoundingDone);
        checkAxisLabels(Step::SoundingDone);
        EXPECT_GT(bluePixels(main->MainGraph), main->MainGraph->width() / 4);   // the curve shows
        EXPECT_EQ(main->ProgressBar->value(), 0);
        EXPECT_LT(progressFill(main->ProgressBar), 0.02);

        // The operator splits the graph: every curve on its own axis, each
        // taking over the sounding's scale.
        GraphSplit(main->MainGraph);

        main->Connect1Click();
        ASSERT_FALSE(main->Powered);
        checkFields(model, Step::PoweredOff);
        EXPECT_TRUE(receiverPanelsGreyed());
        EXPECT_LT(progressFill(main->ProgressBar), 0.02);

        main->Connect1Click();
        ASSERT_TRUE(main->Powered) << services.boxTexts().join(" | ").toStdString();
        checkFields(model, Step::PoweredOnAgain);
        checkAxisLabels(Step::PoweredOnAgain);
        // The graphs are empty again, beside the empty results.
        EXPECT_LT(bluePixels(main->MainGraph), main->MainGraph->width() / 4);
        checkGraphsAsBeforeFirstSounding(beforeFirstSounding);
        EXPECT_EQ(receiverPanelsGreyed(), !multi);

        main->Connect1Click();
        ASSERT_FALSE(main->Powered);
    }
};

} // namespace

TEST_F(PowerCycle, EveryFieldShowsOnlyWhatIsCurrentAcrossInstrumentsAndPowerCycles) {
    // Before the first power-on the receiver panels are greyed and empty.
    EXPECT_TRUE(receiverPanelsGreyed());
    for (const sim::Model model : {sim::Model::Basic, sim::Model::MultiReceiver, sim::Model::Basic}) {
        restartProgram();
        // Started again after a sounding: the settings file holds the
        // automatic values of the last one, but no connection has measured
        // them yet on this instrument. The captions are empty, and the
        // settings still carry the values the file holds.
        checkAutomaticValuesAtStart();
        connectInstrument(model);
        if (HasFatalFailure()) return;
        cycle(model);
        if (HasFatalFailure()) return;
    }
}
