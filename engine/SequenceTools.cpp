// The computations and processing steps of the sounding sequence that do not
// need the instrument object.
#include "engine/Sequence.h"

#include <algorithm>
#include <cmath>

#include "engine/EngineHost.h"
#include "engine/Signal.h"
#include "platform/FileIo.h"
#include "platform/Services.h"

int MomentVoltage(int index, int pulseMoment, int udcMin, float maxVolts) {
    if (pulseMoment < 2 || index < 0 || index >= pulseMoment) return 0;
    if (!(maxVolts > 1.0f) || udcMin <= 0) return 0;
    const double A = static_cast<double>(maxVolts);
    const double top = std::floor(A);
    const double bottom = std::min(static_cast<double>(udcMin), top);
    // The log spacing exp(slope (k + 1) + intercept), with slope
    // (ln udcMin - ln(A - 1)) / (1 - P) and intercept ln A - P slope, is
    // A (udcMin / (A - 1))^(e / (P - 1)) with e the moments after k. The last
    // moment (e = 0) is A itself; the others are computed in double precision
    // from that form, whose error stays far below the distance of any of
    // these values from a whole volt, so truncating needs only a hair of
    // tolerance for values that are whole numbers exactly.
    const int after = pulseMoment - 1 - index;
    double v = A;
    if (after > 0)
        v = A * std::pow(static_cast<double>(udcMin) / (A - 1.0),
                         static_cast<double>(after) / static_cast<double>(pulseMoment - 1));
    if (!std::isfinite(v)) return 0;
    const double truncated = std::trunc(v * (1.0 + MomentVoltageTolerance));
    return static_cast<int>(std::clamp(truncated, bottom, top));
}

double RemainingDays(int stackMax, int pulseMoment, int moment, int stackCorrect, uint32_t stackMs,
                     double momentDays) {
    const int momentsAfter = std::max(pulseMoment - moment - 1, 0);
    const int stacksLeft = std::max(stackMax, 0) * momentsAfter + std::max(stackMax - stackCorrect, 0);
    return static_cast<double>(stacksLeft) * static_cast<double>(stackMs) * 0.001 / 86400.0 +
           static_cast<double>(momentsAfter) * momentDays;
}

QString RawDataFolder(const QString& directory) {
    return plat::joinPath(directory, QString::fromLatin1(RawDataFolderName));
}

QString RawDataFileName(const QString& directory, int moment, int stack, const QString& extension) {
    return plat::joinPath(RawDataFolder(directory),
                          QStringLiteral("Q%1#%2").arg(moment + 1).arg(stack) + extension);
}

bool RawFilesRequested() {
    for (const QString& word : plat::services().args())
        if (word.compare(QLatin1String("raw"), Qt::CaseInsensitive) == 0) return true;
    return false;
}

void ProcessRecordOnce(TSignal& record) {
    record.FilterBlocks();
    record.ScaleBlocks();
    record.NormalizeStack();
    record.Fit();
    record.ToPolar();
    record.ShowResults(engineHost().Results());
}

void ProcessStack(TSignal& current, TSignal& accumulator) {
    current.FilterBlocks();
    current.ScaleBlocks();
    accumulator.StackInto(current);
    current.NormalizeStack();
    current.Fit();
    current.ToPolar();
    current.ShowResults(engineHost().Results());
}

