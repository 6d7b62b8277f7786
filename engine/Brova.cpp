/*
 * Runs the base instrument's lifecycle, lets the operator browse the stored moment records, and
 * reads and writes the sounding file and the result files. The constructor builds the views and
 * graphs before any sounding exists. Browsing goes through ShowStoredMoment, which works on a copy
 * of a stored record and shows that copy's results, parameters and settings. SaveSounding and
 * LoadSounding exchange one header plus one record per moment; loading checks the header before
 * changing any state, and it keeps the moments read before a damaged record. StoredMomentCount
 * bounds every loop over the records.
 */
#include "engine/Brova.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Brovatools.h"
#include "engine/ResultFiles.h"
#include "engine/WindowServices.h"
#include "platform/FileIo.h"
#include "platform/Services.h"

namespace {

// A failure of a lost link is told by the window's lost-link notice alone.
void showError(const std::exception& e) {
    // When the link is lost, the window's own notice stands for the error, so no second message is
    // raised.
    if (windowServices().LinkLost()) return;
    plat::services().showException(QString::fromStdString(e.what()));
}

void saveWhole(const QString& path, const QByteArray& data) {
    QString error;
    // The reason the write failed is dropped; the exception names only the path.
    if (!plat::writeFileAtomic(path, data, &error))
        throw plat::Exception(QStringLiteral("Cannot create file %1").arg(path));
}

// The copy is sized from the string, so any zero bytes inside it are kept.
QByteArray bytesOf(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// The result-file row of one pulse of a record.
PulseRow pulseRowOf(const TSignal& r, int pulse) {
    // Only Q, E0, T2Star, frequency and phase differ per pulse; noise and generator voltage belong
    // to the whole record.
    const TSignalResult& res = r.Results[pulse];
    PulseRow row;
    row.q = res.Q;
    row.e0 = res.E0;
    row.t2 = res.T2Star;
    row.noise = r.Noise;
    row.ugen = r.UGen;
    row.freq = res.Frequency;
    row.phase = res.Phase;
    return row;
}

} // namespace

// ------------------------------------------------------------ lifecycle

TBrova::TBrova(TMainFrm* mainForm) : MainForm(mainForm) {
    // Reserving the largest moment count up front means appending records never reallocates the
    // vector.
    Signals.reserve(SignalsCapacity);
    ProgressBar = viewFactory().makeProgressView();
    FlagError = std::make_unique<TFlagError>();
    StatusLbl = viewFactory().makeStatusLblView();
    LabelFrm = viewFactory().makeBannerView();
    CurrentSignal = std::make_unique<TSignal>();
    FirstRun = true;
    SetName(QStringLiteral("Brova"));
    // This reads Name back through NameText, so it shows the name as SetName truncated it.
    StatusLbl->SetText(NameText(), 1);
    SetupMomentGraph();
    InitEngineGraphs();
    // A new instrument object starts without a sounding: the scale and the
    // range line that an earlier object's sounding put on the Signal graph
    // are not this one's.
    ClearRangeScale();
    // ClearRangeScale and the graph setup come before this, so a new object always starts stopped.
    State = StateStopped;
    ConfigChanged = 0;
}

TBrova::~TBrova() {
    // A destructor must not throw, so any failure while the members are released is only shown.
    try {
        ClearSignals();
        Signals.shrink_to_fit();
        FlagError.reset();
        StatusLbl.reset();
        ProgressBar.reset();
        LabelFrm.reset();
        CurrentSignal.reset();
    } catch (const std::exception& e) {
        showError(e);
    }
}

void TBrova::ShowConfigDialog(int kind, float larmorHz, float inductanceUh) {
    // Kinds outside the three dialog kinds are ignored without any message.
    if (kind < TuningDialogBasic || kind > TuningDialogTavi) return;
    windowServices().ShowTuningCapacitorDialog(kind, larmorHz, inductanceUh);
}

// ------------------------------------------------------------ helpers

QString TBrova::NameText() const {
    // strnlen stops at the array size, so a Name without a zero byte is still read only within the
    // array.
    return QString::fromLocal8Bit(Name, static_cast<qsizetype>(::strnlen(Name, InstrumentNameSize)));
}

void TBrova::SetName(const QString& name) {
    // At most one byte less than the array is kept, so a zero terminator always remains; the
    // memset clears the old name's tail.
    QByteArray bytes = name.toLocal8Bit().left(static_cast<qsizetype>(InstrumentNameSize - 1));
    std::memset(Name, 0, sizeof Name);
    std::memcpy(Name, bytes.constData(), static_cast<size_t>(bytes.size()));
}

void TBrova::ClearSignals() { Signals.clear(); }

void TBrova::AppendSignals(int count) {
    // The count is capped at SignalsCapacity, and existing records are kept; a count of 50 gives
    // 40 records, and a count below the current size adds nothing.
    count = std::min(count, SignalsCapacity);
    while (SignalCount() < count) Signals.push_back(std::make_unique<TSignal>());
}

TSignal* TBrova::SignalAt(int index) const {
    if (index < 0 || index >= SignalCount()) return nullptr;
    return Signals[static_cast<size_t>(index)].get();
}

// For example, LastMoment 9 with 5 records gives 5, and LastMoment -1 gives 0.
int TBrova::StoredMomentCount() const { return std::min<int>(LastMoment + 1, SignalCount()); }

// ------------------------------------------------------------ browsing

void TBrova::ShowPreviousMoment() {
    if (PulseNumber > 0) ShowStoredMoment(PulseNumber - 1);
}

void TBrova::ShowNextMoment() {
    // The limit is PulseMoment, not the records held; ShowStoredMoment itself returns early for a
    // moment without a record.
    if (PulseNumber < PulseMoment - 1) ShowStoredMoment(PulseNumber + 1);
}

void TBrova::ShowStoredMoment(int index) {
    try {
        // The record is a fresh copy, so normalising and fitting below leave the stored record
        // untouched.
        auto config = std::make_unique<TUserConfig>();
        auto parameters = std::make_unique<TViewParameter>();
        auto record = std::make_unique<TSignal>();
        // The graphs are reset and PulseNumber moves before the early return, so a moment not
        // measured yet shows empty graphs but still becomes current.
        SetupSignalGraphs();
        PulseNumber = index;
        // A moment not measured yet (no record, or past the last moment
        // stored) shows nothing: its record holds no result.
        const TSignal* stored = index < StoredMomentCount() ? SignalAt(index) : nullptr;
        if (!stored) return;
        record->Assign(*stored);
        // Only a record with stacked data in its first signal block is normalised and fitted.
        if (record->Weight[BlockSignal1] != 0.0f) {
            record->NormalizeStack();
            record->Fit();
        }
        record->ToPolar();
        record->ShowResults(engineHost().Results());
        *parameters = record->Parameters();
        parameters->ShowParameters(0.0);
        // Only the TConfig part of the fresh settings object is filled from the record before it
        // is shown.
        static_cast<TConfig&>(*config) = record->Config();
        config->ShowUserConfig();
    } catch (const std::exception& e) {
        showError(e);
    }
}

// ------------------------------------------------------------ sounding file

void TBrova::SaveSounding(const QString& directory) {
    const int stored = StoredMomentCount();
    std::vector<const TSignal*> records;
    // The max guards against a negative count when LastMoment is below -1.
    records.reserve(static_cast<size_t>(std::max(stored, 0)));
    for (int i = 0; i < stored; ++i) {
        TSignal& r = *Signals[static_cast<size_t>(i)];
        // The file always holds normalised records with their fitted results.
        if (r.Weight[BlockSignal1] != 0.0f) {
            // Unlike browsing, saving normalises and fits the held records in place.
            r.NormalizeStack();
            r.Fit();
        }
        records.push_back(&r);
    }
    SoundingHeader h;
    h.ModelCode = ModelCode;
    // The whole array is copied, zero padding included.
    std::memcpy(h.Name, Name, sizeof Name);
    h.State = State;
    h.RestartMoment = RestartMoment;
    h.HardConfig = Hardware();
    h.Config = Config();
    h.Parameters = Parameters();
    saveWhole(plat::joinPath(directory, BinConfigFileName), SoundingImage(h, records));
}

void TBrova::LoadSounding(const QString& directory) {
    const QString path = plat::joinPath(directory, BinConfigFileName);
    // A folder without a sounding file is not an error: nothing changes.
    if (!QFileInfo::exists(path)) return;
    QByteArray data;
    QString error;
    if (!plat::readWholeFile(path, data, &error))
        throw plat::Exception(QStringLiteral("Cannot read file %1").arg(path));

    // The header is checked whole before anything of the instrument changes.
    const QString damaged = QStringLiteral("Damaged sounding file %1").arg(path);
    plat::ByteReader reader(data);
    SoundingHeader h;
    try {
        // Any header parse failure becomes one "damaged" error, raised before any member is
        // changed.
        ReadSoundingHeader(reader, h);
    } catch (const plat::Exception&) {
        throw plat::Exception(damaged);
    }

    LoadedModelCode = h.ModelCode;
    // A connected instrument keeps its own identity and limits; only the settings and parameters
    // are taken from the file.
    if (!IsConnected()) {
        ModelCode = h.ModelCode;
        std::memcpy(Name, h.Name, sizeof Name);
        Hardware() = h.HardConfig;
    }
    State = h.State;
    RestartMoment = h.RestartMoment;
    Config() = h.Config;
    Parameters() = h.Parameters;

    // wanted is LastMoment as the file's settings and parameters just set it; LastStoredMoment
    // then gives the moments the file actually holds.
    const int wanted = LastMoment;
    LastMoment = LastStoredMoment(h);
    // More moments announced than the sounding has: the file is damaged.
    bool intact = LastMoment >= wanted;

    SetupMomentGraph();
    InitEngineGraphs();

    ClearSignals();
    AppendSignals(PulseMoment);
    const TSignal* lastRead = nullptr;
    for (int k = 0; k <= LastMoment; ++k) {
        TSignal& r = *Signals[static_cast<size_t>(k)];
        // If reading fails at k = 3, moments 0 to 2 stay and LastMoment becomes 2.
        if (!ReadSoundingRecord(reader, r)) {
            // Keep the moments read before the damage.
            LastMoment = k - 1;
            intact = false;
            break;
        }
        lastRead = &r;
        PlotMoment(k, r);
    }

    ShowParameters(0.0);
    FlagError->Bat().SetVisible(1);
    // The battery voltage comes from the last record read; with none read, the lamp is shown
    // without a new value.
    if (lastRead) FlagError->Bat().SetVoltage(lastRead->Batterie);
    ShowUserConfig();
    AutomaticValuesMeasured();
    THardConfig::Show();
    SetupSignalGraphs();
    SetupRangeScale(true);
    // The moment stored as current is shown again (within the moments held).
    PulseNumber = std::clamp(PulseNumber, 0, PulseMoment - 1) - 1;
    ShowNextMoment();
    engineHost().SetTabVisible(EngineTab::Signal, true);
    engineHost().SetTabVisible(EngineTab::System, true);

    if (!intact) {
        // wanted is widened before the +1, and a negative total shows as 0.
        plat::messageBox(QStringLiteral("The sounding file %1 is damaged: %2 of %3 pulse moments could be read.")
                             .arg(path)
                             .arg(LastMoment + 1)
                             .arg(std::max<qint64>(static_cast<qint64>(wanted) + 1, 0)),
                         QStringLiteral("Problem occured"), plat::Buttons::Ok, plat::Icon::Warning);
    }
}

// ------------------------------------------------------------ result files

void TBrova::WriteResultFiles(const QString& directory, bool allMoments) {
    // The configuration is passed to BlankCommentLineBreaks before any heading is built from
    // Comment.
    BlankCommentLineBreaks(Config());
    const QString base = plat::joinPath(directory, DataDirName);
    const int stored = StoredMomentCount();

    // Each call reads the clock again, so the .inp and .in2 headings carry their own times.
    auto heading = [this] {
        const QDateTime now = plat::services().now();
        return ResultHeading(Comment, LoopType, LoopSize, ResultDateText(now), ResultTimeText(now));
    };

    std::vector<PulseRow> rows;
    for (int i = 0; i < stored; ++i) rows.push_back(pulseRowOf(*Signals[static_cast<size_t>(i)], 0));
    saveWhole(base + QLatin1String(InpSuffix), bytesOf(InpText(heading(), LoopType, RangeReel, rows)));

    // With no moment stored, only the .inp file is written.
    if (LastMoment < 0) return;
    // Without allMoments only LastMoment is written, and only if a record exists for it;
    // LastMoment 4 with 3 records writes no moment file.
    for (int m = allMoments ? 0 : LastMoment; m <= LastMoment && m < stored; ++m) {
        const TSignal& r = *Signals[static_cast<size_t>(m)];
        // A record with fewer than two good stacks leaves an older file as it was.
        if (r.StackCorrect < 2) continue;
        const TComplexBlock* const blocks[6] = {&r.Blocks[0], &r.Blocks[1], &r.Blocks[2],
                                                &r.Blocks[3], &r.Blocks[4], &r.Blocks[5]};
        saveWhole(base + MomentFileSuffix(m),
                  bytesOf(MomentFileText(r.Config(), r.Parameters(), r.Results[0].CurrentPhase, blocks)));
    }

    // A nonzero NbPulse marks a double-pulse sounding; its second-pulse rows come from result 1.
    if (NbPulse != 0) {
        std::vector<SecondPulseRow> second;
        for (int i = 0; i < stored; ++i) {
            TSignal& r = *Signals[static_cast<size_t>(i)];
            SecondPulseRow row;
            row.pulse = pulseRowOf(r, 1);
            row.delay = SecondPulseDelay(r.SequenceWords, r.SampleInterval);
            // emean is the square root of the second signal block's complex power.
            row.emean = static_cast<float>(std::sqrt(static_cast<double>(ComplexPower(r.Blocks[BlockSignal2]))));
            second.push_back(row);
        }
        saveWhole(base + QLatin1String(In2Suffix), bytesOf(In2Text(heading(), LoopType, RangeReel, second)));
    }
}

