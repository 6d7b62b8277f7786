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
#include <QRegularExpression>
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
constexpr int kStacks = 2;   // configureTwoStacks
constexpr int kStartMoments = 16;
constexpr int kStartStacks = 32;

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

// Whether a label draws the text: its picture against its picture with
// that text.
bool drawsThisText(QLabel* l, const QString& expected) {
    const auto picture = [l] { return l->grab().toImage().convertToFormat(QImage::Format_ARGB32); };
    const QImage drawn = picture();
    const QString text = l->text();
    l->setText(expected);
    const QImage wanted = picture();
    l->setText(text);
    return drawn == wanted;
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

// Which status fields the instrument of the model fills in the smallest
// sounding: the receiver panels are the multi-receiver model's own, and the
// second pulse's results stay empty in a sounding of one pulse.
bool filledBy(const StatusField& field, sim::Model model) {
    const QString name = QLatin1String(field.name);
    static const QRegularExpression secondPulse(QStringLiteral("^(Pulse|Amplitude|Decay|Freq|Phase)2Lbl$"));
    static const QRegularExpression receiver(QStringLiteral("StT[1-4]$"));
    if (secondPulse.match(name).hasMatch()) return false;
    if (receiver.match(name).hasMatch()) return model == sim::Model::MultiReceiver;
    return true;
}

// The value fields of the window that show the settings rather than what an
// instrument or a sounding gave: the counts of the Measure panel, the Larmor
// frequency, the sample rate and the sounding folder.
const QStringList kSettingsFields = {QStringLiteral("QMaxLbl"), QStringLiteral("StackMaxLbl"),
                                     QStringLiteral("LarmorFrequencyLbl"), QStringLiteral("SampleRateLbl"),
                                     QStringLiteral("DirectoryNameLbl")};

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

// Whether a field of that life shows a value at the step.
bool expectedShown(FieldLife life, Step step) {
    switch (life) {
    case FieldLife::Sounding: return step == Step::SoundingDone || step == Step::PoweredOff;
    case FieldLife::Connection: return step != Step::PoweredOff;
    case FieldLife::Calibration: return step == Step::FirstMoment || step == Step::SoundingDone;
    case FieldLife::Measured:
        return step == Step::FirstMoment || step == Step::SoundingDone || step == Step::PoweredOff;
    case FieldLife::Hardware: return true;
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

    // The smallest sounding into a folder of its own. The operator types
    // its numbers of pulse moments and stacks over the ones the settings
    // showed (the program's start values).
    void configure() {
        configureTwoStacks(kStartMoments);
        main->Instrument->SetStackMax(kStartStacks);
        main->Instrument->ShowUserConfig();
        main->PulseMomentEdt->setValue(kMoments);
        main->StackingNumberEdt->setValue(kStacks);
        const QString folder = plat::joinPath(data, QStringLiteral("Sounding%1").arg(++soundings));
        QDir().mkpath(folder);
        main->LastDirectory = folder;
        main->ScheduledStart = services.nowValue;
    }

    // Every field as drawn at this step.
    void checkFields(sim::Model model, Step step) {
        for (const StatusField& f : StatusFields()) {
            QLabel* l = main->*f.label;
            // The remaining time shows during a sounding only, once its
            // first stack is timed: at none of the steps looked at.
            const bool shows = f.label != &TMainFrm::RemaingTimeLbl && expectedShown(f.life, step);
            const bool want = filledBy(f, model) && shows;
            EXPECT_EQ(!l->isHidden() && drawsText(l), want)
                << f.name << " " << stepName(step) << " of model " << int(model) << ": \""
                << l->text().toStdString() << "\"";
        }
        // Once this sounding is set up, its counts.
        if (step != Step::PoweredOn) checkCounts(stepName(step));
    }
    // The counts beside the moment and the stack in the Measure panel are
    // those of the sounding set up, as drawn.
    void checkCounts(const char* when) {
        EXPECT_TRUE(drawsThisText(main->QMaxLbl, QString::number(kMoments)))
            << "pulse moments " << when << ": \"" << main->QMaxLbl->text().toStdString() << "\"";
        EXPECT_TRUE(drawsThisText(main->StackMaxLbl, QString::number(kStacks)))
            << "stacks " << when << ": \"" << main->StackMaxLbl->text().toStdString() << "\"";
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

        // Two soundings one after the other: the second shows nothing of the
        // first until it has computed its own.
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run == 1 ? "the first sounding" : "the second sounding");
            configure();
            // The first moment, while its first stack is being taken (the
            // instrument's second after the loop check's): nothing computed yet.
            bool looked = false, countsLooked = false;
            const int stacksBefore = simStacks();
            services.onProcessEvents = [&] {
                // From the moment Run starts, before the opening calibration
                // has measured anything.
                if (!countsLooked && tagOf(main->RunBtn) == 1) {
                    countsLooked = true;
                    checkCounts("as the sounding starts");
                }
                if (looked || simStacks() - stacksBefore < 2) return;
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
            ASSERT_TRUE(countsLooked);
            ASSERT_TRUE(main->Powered) << services.boxTexts().join(" | ").toStdString();
            ASSERT_EQ(main->Instrument->LastMoment, kMoments - 1) << services.boxTexts().join(" | ").toStdString();
            checkFields(model, Step::SoundingDone);
            checkAxisLabels(Step::SoundingDone);
            EXPECT_GT(bluePixels(main->MainGraph), main->MainGraph->width() / 4);   // the curve shows
            EXPECT_EQ(main->ProgressBar->value(), 0);
            EXPECT_LT(progressFill(main->ProgressBar), 0.02);
        }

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

// The window's table of status fields holds every value field of the window
// that does not show the settings: each field drawn as a sunken value box,
// found on the window itself. A field the table forgets is never emptied.
TEST_F(PowerCycle, TheStatusFieldTableHoldsEveryValueFieldOfTheWindow) {
    QStringList inTable;
    for (const StatusField& f : StatusFields()) {
        QLabel* l = main->*f.label;
        ASSERT_NE(l, nullptr) << f.name;
        EXPECT_EQ(l->objectName(), QLatin1String(f.name));
        EXPECT_FALSE(inTable.contains(l->objectName())) << f.name << " twice";
        inTable << l->objectName();
    }
    int valueBoxes = 0;
    for (QLabel* l : main->findChildren<QLabel*>()) {
        if (l->frameShape() != QFrame::Panel || l->frameShadow() != QFrame::Sunken) continue;
        ++valueBoxes;
        EXPECT_TRUE(inTable.contains(l->objectName()) || kSettingsFields.contains(l->objectName()))
            << l->objectName().toStdString() << " is in no table";
    }
    EXPECT_GE(valueBoxes, 60);   // the search finds the value boxes
}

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
