// The computations behind the three tuning-capacitor dialogs: the resonance of
// the loop and its tuning network, the band the transmitter can serve around
// it, the search for the bank capacitances, and the jumper rows and pictures
// of each board arrangement. Pure functions, so every case can be checked
// from a table.
//
// Capacitances step by whole multiples of 6 uF, so the search keeps them in
// whole microfarads: the alternating steps stay exact and the row formulas
// never truncate a value like 23.9999 to the wrong row.
#pragma once

#include <QString>
#include <array>
#include <optional>

namespace tuning {

// The fixed coil of the tuning network, henries.
constexpr double kNetworkInductance = 0.0025;
// One capacitor of a bank, microfarads: the search step.
constexpr int kStepUf = 6;
// The search stops once the band reaches this frequency, hertz.
constexpr double kBandCeilingHz = 3000.0;

// Higher resonance of the loop (l1, henries) coupled to the network coil
// (l2) with bank capacitances ca and cb (farads), hertz. Nothing when the
// values give no real, finite, positive resonance.
std::optional<double> resonanceFrequency(double ca, double cb, double l1, double l2);

// Resonance and the band around it: fLow and fHigh are the frequencies whose
// periods are 10 us and 50 us shorter than the resonance period.
struct Band {
    double f0 = 0;
    double fLow = 0;
    double fHigh = 0;
};

// Band of a setting (capacitances in microfarads, loop inductance in uH).
// Nothing when the resonance fails or its period is too short for the band.
std::optional<Band> bandOf(double caUf, double cbUf, double inductanceUh);

// One board arrangement's search limits.
struct SearchLimits {
    int startUf;   // both banks start here (all jumpers closed)
    int minUf;     // the banks keep stepping down while at least this
};
constexpr SearchLimits kBasicLimits{60, 15};
constexpr SearchLimits kOrinLimits{60, 9};
constexpr SearchLimits kTaviLimits{54, 15};

struct SearchResult {
    int caUf = 0;             // setting the search ended at
    int cbUf = 0;
    int backupCaUf = 0;       // last setting whose band the frequency reached
    int backupCbUf = 0;
    Band band;                // band of the setting shown (last one computed on failure)
    bool inRange = true;
    bool failed = false;      // a computation had no valid result
    bool rowsFromSetting = false;  // false: the rows keep their start values
};

// Steps the banks down alternately, the second bank first ((60, 60),
// (60, 54), (54, 54), ...), while the frequency reaches the band and the band
// stays below 3000 Hz. When the last step went past the frequency, the setting
// before it comes back with its own band, and the frequency is out of range
// when it lies above that band (it fell in the gap between two settings).
SearchResult searchCapacitors(double inductanceUh, double larmorHz, SearchLimits limits);

// Integer band limits shown in the warning.
int lowerLimit(const Band& b);
int upperLimit(const Band& b);
QString outOfRangeText(int lower, int upper);

// Rows (the number of closed jumpers' table row) per arrangement.
int basicRow(double capUf);   // 12 uF -> 0 ... 60 uF -> 8
int taviRow(double capUf);    // 12 uF -> 0 ... 54 uF -> 7

// Orin/Mesk rows: board 1 banks 1 and 2, board 2 banks 1 and 2; the board-2
// rows are -1 when the setting fits on one board (Ca 33 uF or less).
struct OrinRows {
    std::array<int, 4> row{4, 4, 4, 4};
    bool twoBoards() const { return row[2] != -1 && row[3] != -1; }
};
OrinRows orinRows(double caUf, double cbUf);

// Jumper pictures: 0 open, 1 closed, for jumper j (1-based) of a bank at row.
// Rows outside the table are clamped to it.
constexpr int kBasicJumpers = 8, kBasicMaxRow = 8;
constexpr int kOrinJumpers = 4, kOrinMaxRow = 4;
constexpr int kTaviJumpers = 5, kTaviMaxRow = 7;
int basicJumper(int row, int j);
int orinJumper(int row, int j);
int taviJumper(int row, int j);

} // namespace tuning
