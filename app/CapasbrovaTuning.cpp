/*
 * Finds the capacitor setting that tunes a loop to a given Larmor frequency, and maps that setting
 * to jumper positions. searchCapacitors starts both banks at the limits' start value and lowers
 * them one step at a time. It judges each setting by bandOf, which turns the resonance of the loop
 * and the network into a frequency band. The resulting microfarads go through the row formulas,
 * and each row through a board's jumper table, to give every jumper's picture index.
 */
#include "app/CapasbrovaTuning.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tuning {

namespace {

// 1 / (2 pi), converting angular frequency to hertz.
constexpr double kInvTwoPi = 0.15915494309189549946;
constexpr double kPerStep = 1.0 / kStepUf;   // rows per microfarad

// Jumper tables: row -> picture of J1, J2, ...
constexpr int kBasicTable[kBasicMaxRow + 1][kBasicJumpers] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 1, 1},
    {0, 0, 0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 1, 1},
    {0, 0, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
};
constexpr int kOrinTable[kOrinMaxRow + 1][kOrinJumpers] = {
    {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1},
};
// The Tavi board's capacitors are not all equal, hence the irregular pattern.
constexpr int kTaviTable[kTaviMaxRow + 1][kTaviJumpers] = {
    {0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, {0, 0, 0, 1, 1}, {1, 0, 0, 0, 1},
    {1, 0, 0, 1, 1}, {1, 1, 0, 0, 1}, {1, 1, 0, 1, 1}, {1, 1, 1, 1, 1},
};

template <int Rows, int Cols>
int lookUp(const int (&table)[Rows][Cols], int row, int j) {
    // A jumper number outside 1..Cols reads as open. Rows are clamped to the table, so row -1
    // gives all open; for example, basic row 3 closes J6 to J8.
    if (j < 1 || j > Cols) return 0;
    row = std::clamp(row, 0, Rows - 1);
    return table[row][j - 1];
}

int truncToInt(double v) {
    // Non-finite values give 0 and out-of-range values saturate, so the cast never overflows.
    if (!std::isfinite(v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);   // toward zero
}

} // namespace

std::optional<double> resonanceFrequency(double ca, double cb, double l1, double l2) {
    if (!(ca > 0) || !(cb > 0) || !(l1 > 0) || !(l2 > 0)) return std::nullopt;
    if (!std::isfinite(ca) || !std::isfinite(cb) || !std::isfinite(l1) || !std::isfinite(l2))
        return std::nullopt;
    const double s = l1 * cb + l2 * ca + l2 * cb;
    const double p = l1 * l2 * ca * cb;
    const double disc = s * s - 4.0 * p;
    if (!(p > 0) || !(disc >= 0)) return std::nullopt;
    // The angular frequency squared is the larger root of p·w⁴ − s·w² + 1 = 0, i.e. the higher of
    // the two resonances.
    const double f0 = std::sqrt(2.0 * (s + std::sqrt(disc))) / (2.0 * std::sqrt(p)) * kInvTwoPi;
    if (!std::isfinite(f0) || !(f0 > 0)) return std::nullopt;
    return f0;
}

std::optional<Band> bandOf(double caUf, double cbUf, double inductanceUh) {
    const auto f0 = resonanceFrequency(caUf * 1e-6, cbUf * 1e-6, inductanceUh * 1e-6,
                                       kNetworkInductance);
    if (!f0) return std::nullopt;
    // Example: f0 = 2000 Hz gives a period of 500 us, so fHigh = 1 / 450 us ≈ 2222.2 Hz and fLow =
    // 1 / 490 us ≈ 2040.8 Hz, both above f0.
    const double period = 1.0 / *f0;
    // Both shortened periods must stay positive, or the band has no meaning.
    if (!(period - 0.00005 > 0)) return std::nullopt;
    Band b;
    b.f0 = *f0;
    b.fHigh = 1.0 / (period - 0.00005);
    b.fLow = 1.0 / (period - 0.00001);
    if (!std::isfinite(b.fHigh) || !std::isfinite(b.fLow)) return std::nullopt;
    return b;
}

SearchResult searchCapacitors(double inductanceUh, double larmorHz, SearchLimits limits) {
    SearchResult r;
    r.caUf = r.cbUf = limits.startUf;
    r.backupCaUf = r.backupCbUf = limits.startUf;
    auto fail = [&r] {
        r.failed = true;
        r.inRange = false;
        return r;
    };
    if (!std::isfinite(larmorHz) || !(larmorHz > 0)) return fail();

    auto band = bandOf(r.caUf, r.cbUf, inductanceUh);
    if (!band) return fail();
    r.band = *band;
    // Already below the start band: the result is out of range, and rowsFromSetting is not set.
    if (larmorHz < r.band.fLow) {
        r.inRange = false;
        return r;
    }
    // Lowering the capacitance raises the band, so the search steps down while the frequency still
    // reaches the band and the band is under the ceiling.
    while (larmorHz >= r.band.fLow && r.band.fHigh < kBandCeilingHz) {
        r.backupCaUf = r.caUf;
        r.backupCbUf = r.cbUf;
        // The banks alternate. From equal values bank b drops one step and bank a then follows,
        // e.g. 60/60, then 60/(60 − step), then both at 60 − step. The search stops when the banks
        // are equal and below minUf.
        if (r.caUf != r.cbUf)
            r.caUf -= kStepUf;
        else if (r.caUf >= limits.minUf)
            r.cbUf -= kStepUf;
        else
            break;
        band = bandOf(r.caUf, r.cbUf, inductanceUh);
        if (!band) return fail();
        r.band = *band;
    }
    if (larmorHz > r.band.fHigh) r.inRange = false;
    if (larmorHz < r.band.fLow) {
        // One step too far: back to the last setting, judged by its own band.
        r.caUf = r.backupCaUf;
        r.cbUf = r.backupCbUf;
        band = bandOf(r.caUf, r.cbUf, inductanceUh);
        if (!band) return fail();
        r.band = *band;
        if (larmorHz > r.band.fHigh) r.inRange = false;
    }
    r.rowsFromSetting = true;
    return r;
}

// Both limits fall inside the band: 2040.8 + 0.5 truncates to 2041, and 2222.2 − 0.5 truncates to
// 2221.
int lowerLimit(const Band& b) { return truncToInt(b.fLow + 0.5); }
int upperLimit(const Band& b) { return truncToInt(b.fHigh - 0.5); }

QString outOfRangeText(int lower, int upper) {
    return QStringLiteral("Frequency out of bounds for antenna configuration\nConfiguration range shown : ") +
           QString::number(lower) + QStringLiteral(" Hz - ") + QString::number(upper) +
           QStringLiteral(" Hz\nPlease change loop antenna configuration");
}

// The +0.6 is added before truncation; taviRow rounds to the nearest row instead.
int basicRow(double capUf) { return truncToInt((capUf + 0.6 - 12.0) * kPerStep); }

int taviRow(double capUf) { return truncToInt((capUf - 12.0) * kPerStep + 0.5); }

OrinRows orinRows(double caUf, double cbUf) {
    OrinRows r;
    // Above 33 uF on bank a, board 1 is full and board 2 takes what is left after 5.5 steps for
    // bank a and (row[1] + 1.5) steps for bank b. Otherwise board 2's rows are -1, which lookUp
    // reads as all open.
    if (caUf > 33.0) {
        // Board 1 full on bank 1; board 2 (whose first capacitor is a base of
        // its own) takes the rest.
        r.row[0] = 4;
        r.row[1] = cbUf > 33.0 ? 4 : 3;
        r.row[2] = truncToInt((caUf - (4 + 1.5) * kStepUf) * kPerStep);
        r.row[3] = truncToInt((cbUf - (r.row[1] + 1.5) * kStepUf) * kPerStep);
    } else {
        r.row[0] = truncToInt((caUf - kStepUf) * kPerStep);
        r.row[1] = truncToInt((cbUf - kStepUf) * kPerStep);
        r.row[2] = r.row[3] = -1;
    }
    return r;
}

int basicJumper(int row, int j) { return lookUp(kBasicTable, row, j); }
int orinJumper(int row, int j) { return lookUp(kOrinTable, row, j); }
int taviJumper(int row, int j) { return lookUp(kTaviTable, row, j); }

} // namespace tuning
