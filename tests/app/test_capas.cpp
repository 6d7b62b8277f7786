/*
 * Tests the tuning-capacitor helpers and dialogs: the coupled-network resonance and the band
 * around it, the capacitor search for the three board kinds with the jumper rows it maps to, the
 * jumper tables, the out-of-range warning, the surface flood fill, the board pictures' layout, and
 * the three dialogs. Table cases pin each search result as capacitances in microfarads, band
 * limits in hertz and bank rows. The dialog tests run against FakeServices, whose boxes and
 * dialogs lists let them count the warnings shown and read their text, and whose onDialog plays
 * the operator of a modal dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <cmath>
#include <limits>

#include "app/Capasbrova.h"
#include "app/Capasbrovaorin.h"
#include "app/Capasbrovatavi.h"
#include "app/CapasbrovaTuning.h"
#include "support/FakeServices.h"

using testing_support::FakeServices;

namespace {

// ---- resonance and band

TEST(Resonance, MatchesTheCoupledNetworkFormula) {
    // Higher root of w^4 P - w^2 S + 1 = 0 for L1 = 400 uH, C = 60 uF each.
    const double l1 = 400e-6, l2 = 0.0025, c = 60e-6;
    // Coefficients of the quartic: s is L1·Ca plus L2 times each capacitor, p is L1·L2·Ca·Cb; here
    // Ca and Cb are both c.
    const double s = l1 * c + l2 * c + l2 * c, p = l1 * l2 * c * c;
    // Higher root of the quadratic in w squared, taken with the plus sign.
    const double w2 = (s + std::sqrt(s * s - 4 * p)) / (2 * p);
    // resonanceFrequency takes farads and henries and gives an empty optional when it cannot
    // compute.
    const auto f0 = tuning::resonanceFrequency(c, c, l1, l2);
    ASSERT_TRUE(f0);
    EXPECT_NEAR(*f0, std::sqrt(w2) / (2 * M_PI), 1e-9);
    // Worked value: 400 µH, 2.5 mH and 60 µF on each side resonate near 1482.8 Hz.
    EXPECT_NEAR(*f0, 1482.8, 0.1);
}

TEST(Resonance, BandPeriodsAreShorterBy10And50Microseconds) {
    // bandOf takes microfarads and microhenries: 60 µF, 54 µF and 400 µH here.
    const auto b = tuning::bandOf(60, 54, 400);
    ASSERT_TRUE(b);
    // The period of fLow is 10 µs shorter than that of f0 and the period of fHigh 50 µs shorter,
    // hence the order f0 < fLow < fHigh checked below.
    EXPECT_NEAR(1 / b->f0 - 1 / b->fLow, 10e-6, 1e-12);
    EXPECT_NEAR(1 / b->f0 - 1 / b->fHigh, 50e-6, 1e-12);
    EXPECT_LT(b->f0, b->fLow);
    EXPECT_LT(b->fLow, b->fHigh);
}

// One set of inputs for which no resonance may be reported.
struct BadResonance {
    double ca, cb, l1, l2;
};
class ResonanceFailure : public ::testing::TestWithParam<BadResonance> {};
TEST_P(ResonanceFailure, IsReportedNotComputed) {
    const BadResonance& r = GetParam();
    EXPECT_FALSE(tuning::resonanceFrequency(r.ca, r.cb, r.l1, r.l2));
}
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Zero or negative inductance or capacitance, NaN, infinity, and values so small that their
// product underflows to zero must each give an empty optional rather than a number.
INSTANTIATE_TEST_SUITE_P(Table, ResonanceFailure,
                         ::testing::Values(BadResonance{60e-6, 60e-6, 0, 0.0025},
                                           BadResonance{60e-6, 60e-6, -1e-4, 0.0025},
                                           BadResonance{0, 60e-6, 4e-4, 0.0025},
                                           BadResonance{60e-6, -6e-6, 4e-4, 0.0025},
                                           BadResonance{60e-6, 60e-6, kNaN, 0.0025},
                                           BadResonance{60e-6, 60e-6, kInf, 0.0025},
                                           BadResonance{1e-300, 1e-300, 1e-300, 0.0025}));

TEST(Resonance, BandFailsWhenThePeriodIsShorterThan50Microseconds) {
    // A 1 nH loop resonates far above 20 kHz: no band can be formed.
    EXPECT_FALSE(tuning::bandOf(12, 12, 0.001));
    // A zero inductance yields no band either.
    EXPECT_FALSE(tuning::bandOf(60, 60, 0));
}

// ---- capacitor search and rows

enum Kind { Basic, Orin, Tavi };

// One search case: kind, loop in µH and Larmor frequency in Hz, the setting the search stops at in
// µF, whether the frequency is inside that setting's band, the band's limits in Hz, and the
// expected bank rows.
struct SearchCase {
    const char* name;
    Kind kind;
    double inductanceUh, larmorHz;
    int caUf, cbUf;
    bool inRange;
    int lower, upper;
    std::array<int, 4> rows;   // bank rows; Orin: board 1, board 2 (-1 unused)
};

// Each board kind has its own search limits constant.
tuning::SearchLimits limitsOf(Kind k) {
    return k == Basic ? tuning::kBasicLimits : k == Orin ? tuning::kOrinLimits : tuning::kTaviLimits;
}

// Orin gives four rows from orinRows, two per board; the other kinds give one row per bank, padded
// with -1 to compare as the same array.
std::array<int, 4> rowsOf(Kind k, double caUf, double cbUf) {
    if (k == Orin) return tuning::orinRows(caUf, cbUf).row;
    if (k == Basic) return {tuning::basicRow(caUf), tuning::basicRow(cbUf), -1, -1};
    return {tuning::taviRow(caUf), tuning::taviRow(cbUf), -1, -1};
}

class CapacitorSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(CapacitorSearch, SettingBandAndRows) {
    const SearchCase& c = GetParam();
    // Every case must end without failure; only the fields below differ from case to case.
    const auto r = tuning::searchCapacitors(c.inductanceUh, c.larmorHz, limitsOf(c.kind));
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.caUf, c.caUf);
    EXPECT_EQ(r.cbUf, c.cbUf);
    EXPECT_EQ(r.inRange, c.inRange);
    EXPECT_EQ(tuning::lowerLimit(r.band), c.lower);
    EXPECT_EQ(tuning::upperLimit(r.band), c.upper);
    EXPECT_EQ(rowsOf(c.kind, r.caUf, r.cbUf), c.rows);
}

// As the cases show, the search starts at 60/60 µF (54/54 on Tavi) and steps down, the second bank
// first: 400 µH at 1550 Hz stops at 60/54 µF, whose band 1544 to 1644 Hz holds 1550, so it is in
// range with rows 8 and 7. Basic and Tavi rows count 6 µF steps from row 0 at 12 µF. On Orin,
// board 1 counts from row 0 at 6 µF to row 4, and board 2 from row 0 at 36 µF; with one board its
// second rows are -1.
INSTANTIATE_TEST_SUITE_P(
    Table, CapacitorSearch,
    ::testing::Values(
        // Below the start band: all jumpers closed.
        SearchCase{"BasicBelowStartBand", Basic, 400, 1400, 60, 60, false, 1505, 1601, {8, 8, -1, -1}},
        SearchCase{"BasicSecondBankFirst", Basic, 400, 1550, 60, 54, true, 1544, 1644, {8, 7, -1, -1}},
        SearchCase{"BasicSmallLoop", Basic, 200, 2200, 60, 54, true, 2177, 2383, {8, 7, -1, -1}},
        SearchCase{"BasicLargeLoop", Basic, 2000, 770, 54, 54, true, 768, 791, {7, 7, -1, -1}},
        // The band reached 3000 Hz: the search stops there.
        SearchCase{"BasicBandCeilingInRange", Basic, 150, 2950, 48, 48, true, 2746, 3084, {6, 6, -1, -1}},
        SearchCase{"BasicBandCeilingAbove", Basic, 400, 3200, 18, 18, false, 2783, 3130, {1, 1, -1, -1}},
        SearchCase{"BasicSmallestSetting", Basic, 1000, 2300, 12, 12, true, 2213, 2426, {0, 0, -1, -1}},
        SearchCase{"BasicAboveSmallestSetting", Basic, 1000, 2500, 12, 12, false, 2213, 2426, {0, 0, -1, -1}},
        // Between the bands of (30, 24) and (24, 24): not in range.
        SearchCase{"BasicGapBetweenSettings", Basic, 1000, 1550, 30, 24, false, 1458, 1547, {3, 2, -1, -1}},
        SearchCase{"OrinTwoBoards", Orin, 400, 2100, 36, 30, true, 2042, 2222, {4, 3, 0, 0}},
        SearchCase{"OrinOneBoard", Orin, 400, 2200, 30, 30, true, 2142, 2342, {4, 4, -1, -1}},
        SearchCase{"OrinBelowStartBand", Orin, 400, 1400, 60, 60, false, 1505, 1601, {4, 4, 4, 4}},
        SearchCase{"OrinSecondBoardPartly", Orin, 2000, 790, 54, 48, true, 783, 808, {4, 4, 3, 2}},
        SearchCase{"OrinStartMinusOne", Orin, 400, 1550, 60, 54, true, 1544, 1644, {4, 4, 4, 3}},
        SearchCase{"OrinBelowNineMicrofarads", Orin, 1000, 2700, 12, 6, true, 2645, 2957, {1, 0, -1, -1}},
        SearchCase{"OrinGapAtTheSmallEnd", Orin, 1000, 2600, 12, 12, false, 2213, 2426, {1, 1, -1, -1}},
        SearchCase{"OrinInsideBand", Orin, 1000, 1520, 30, 24, true, 1458, 1547, {4, 3, -1, -1}},
        SearchCase{"TaviStartSetting", Tavi, 400, 1600, 54, 54, true, 1588, 1695, {7, 7, -1, -1}},
        SearchCase{"TaviOneStep", Tavi, 400, 1650, 54, 48, true, 1634, 1747, {7, 6, -1, -1}},
        SearchCase{"TaviBelowStartBand", Tavi, 400, 1550, 54, 54, false, 1588, 1695, {7, 7, -1, -1}},
        SearchCase{"TaviSmallestSetting", Tavi, 1000, 2300, 12, 12, true, 2213, 2426, {0, 0, -1, -1}},
        SearchCase{"TaviAboveSmallestSetting", Tavi, 1000, 2500, 12, 12, false, 2213, 2426, {0, 0, -1, -1}},
        SearchCase{"TaviGap", Tavi, 1000, 1550, 30, 24, false, 1458, 1547, {3, 2, -1, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A bad inductance or frequency sets failed, never inRange, and the rows are not taken from a
// setting; no exception escapes.
TEST(CapacitorSearchFailure, BadInputsEndOutOfRangeWithoutAnException) {
    for (double l : {0.0, -50.0, kNaN, kInf}) {
        const auto r = tuning::searchCapacitors(l, 2000, tuning::kBasicLimits);
        EXPECT_TRUE(r.failed) << l;
        EXPECT_FALSE(r.inRange) << l;
        EXPECT_FALSE(r.rowsFromSetting) << l;
    }
    for (double f : {0.0, kNaN, -kInf}) {
        const auto r = tuning::searchCapacitors(400, f, tuning::kOrinLimits);
        EXPECT_TRUE(r.failed) << f;
        EXPECT_FALSE(r.inRange) << f;
    }
}

// Row r closes the last r jumpers of a bank: basic row 3 closes jumpers 6, 7 and 8, and Orin row 4
// closes all four.
TEST(JumperTables, BasicAndOrinCloseTheLastJumpersFirst) {
    for (int row = 0; row <= tuning::kBasicMaxRow; ++row)
        for (int j = 1; j <= 8; ++j) EXPECT_EQ(tuning::basicJumper(row, j), j > 8 - row ? 1 : 0);
    for (int row = 0; row <= tuning::kOrinMaxRow; ++row)
        for (int j = 1; j <= 4; ++j) EXPECT_EQ(tuning::orinJumper(row, j), j > 4 - row ? 1 : 0);
}

// Tavi rows do not follow the last-jumpers rule, so the whole table is spelled out.
TEST(JumperTables, TaviRows) {
    const int expected[8][5] = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, {0, 0, 0, 1, 1}, {1, 0, 0, 0, 1},
                                {1, 0, 0, 1, 1}, {1, 1, 0, 0, 1}, {1, 1, 0, 1, 1}, {1, 1, 1, 1, 1}};
    for (int row = 0; row < 8; ++row)
        for (int j = 1; j <= 5; ++j) EXPECT_EQ(tuning::taviJumper(row, j), expected[row][j - 1]);
}

// Rows below 0 act as row 0, where every jumper is open, and rows above the top act as the top
// row, where every jumper is closed: basic row 12 reads as row 8, Tavi row 9 as row 7.
TEST(JumperTables, RowsOutsideTheTableAreClamped) {
    EXPECT_EQ(tuning::basicJumper(-3, 8), 0);
    EXPECT_EQ(tuning::basicJumper(12, 1), 1);
    EXPECT_EQ(tuning::taviJumper(9, 3), 1);
    EXPECT_EQ(tuning::orinJumper(4, 0), 0);   // no jumper 0
}

// Ends of each row formula; an Orin pair at or below 30 µF leaves board 2 unused (-1), while 36 µF
// puts board 2 at row 0.
TEST(Rows, FormulasAtTheirEnds) {
    EXPECT_EQ(tuning::basicRow(12), 0);
    EXPECT_EQ(tuning::basicRow(60), 8);
    EXPECT_EQ(tuning::taviRow(12), 0);
    EXPECT_EQ(tuning::taviRow(54), 7);
    EXPECT_EQ(tuning::orinRows(6, 6).row, (std::array<int, 4>{0, 0, -1, -1}));
    EXPECT_EQ(tuning::orinRows(36, 36).row, (std::array<int, 4>{4, 4, 0, 0}));
    // Any capacitance above 30 µF brings in the second Orin board.
    EXPECT_TRUE(tuning::orinRows(36, 30).twoBoards());
    EXPECT_FALSE(tuning::orinRows(30, 30).twoBoards());
}

TEST(Warning, Text) {
    // Three lines, the configuration's limits in whole hertz in the middle one.
    EXPECT_EQ(tuning::outOfRangeText(1505, 1601),
              QStringLiteral("Frequency out of bounds for antenna configuration\n"
                             "Configuration range shown : 1505 Hz - 1601 Hz\n"
                             "Please change loop antenna configuration"));
}

// ---- flood fill

TEST(FloodFill, FillsTheOuterSurfaceOnly) {
    // A white 20×20 image with a closed black frame on rows and columns 5 to 14.
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    // A closed black frame with white inside.
    for (int i = 5; i <= 14; ++i) {
        img.setPixel(i, 5, qRgb(0, 0, 0));
        img.setPixel(i, 14, qRgb(0, 0, 0));
        img.setPixel(5, i, qRgb(0, 0, 0));
        img.setPixel(14, i, qRgb(0, 0, 0));
    }
    // Filling from the corner replaces pixels of the target colour by light grey; the frame stops
    // it, so the inside stays white and the frame black.
    floodFillSurface(img, QPoint(0, 0), 0xFFFFFF, qRgb(240, 240, 240));
    // Pixels are masked to RGB because a Format_RGB32 pixel reads back with an opaque alpha byte.
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0xF0F0F0u);
    EXPECT_EQ(img.pixel(19, 19) & 0xFFFFFF, 0xF0F0F0u);
    EXPECT_EQ(img.pixel(10, 10) & 0xFFFFFF, 0xFFFFFFu);   // enclosed: untouched
    EXPECT_EQ(img.pixel(5, 5) & 0xFFFFFF, 0u);
}

// ---- the board pictures

struct BoardCase {
    // Name used in the trace, board size in pixels, and its jumper places.
    const char* name;
    QSize size;
    QVector<JumperPlace> places;
};

// Copper of the leads and the two banks' capacitor colours.
bool leadOrCapacitor(QRgb p) {
    // A pixel counts as a colour when each channel lies within 30 of its reference.
    auto near = [p](int r, int g, int b) {
        return std::abs(qRed(p) - r) < 30 && std::abs(qGreen(p) - g) < 30 && std::abs(qBlue(p) - b) < 30;
    };
    return near(200, 160, 60) || near(40, 80, 170) || near(150, 50, 40);
}

// On every board each capacitor lies on the board, clear of every other
// capacitor, jumper frame and name; and no lead or capacitor is drawn over
// a place's name.
TEST(BoardPictures, CapacitorsAndLeadsKeepClearOfEachOtherAndOfTheNames) {
    // The Orin entry uses the places of one board and the width of one board.
    const BoardCase boards[] = {
        {"basic", {TConfigBrovaFrm::kWidth, TConfigBrovaFrm::kHeight}, TConfigBrovaFrm::places()},
        {"Orin/Mesk", {TConfigOrinFrm::kBoardWidth, TConfigOrinFrm::kHeight}, TConfigOrinFrm::places(1)},
        {"Tavi", {TConfigTaviFrm::kWidth, TConfigTaviFrm::kHeight}, TConfigTaviFrm::places()},
    };
    for (const BoardCase& b : boards) {
        SCOPED_TRACE(b.name);
        // Capacitors must stay 8 px inside the board's edge.
        const QRect board = QRect(QPoint(0, 0), b.size).adjusted(8, 8, -8, -8);
        std::vector<PlaceGeometry> g;
        for (const JumperPlace& p : b.places) g.push_back(placeGeometry(p));
        for (size_t i = 0; i < g.size(); ++i) {
            SCOPED_TRACE(b.places[int(i)].name.toStdString());
            EXPECT_TRUE(board.contains(g[i].capacitorRect));
            for (size_t j = 0; j < g.size(); ++j) {
                // Checked before the j == i skip, so no capacitor covers its own name either.
                EXPECT_FALSE(g[i].capacitorRect.intersects(g[j].label)) << b.places[int(j)].name.toStdString();
                if (j == i) continue;
                // Capacitors must keep at least a 2 px gap from each other.
                EXPECT_FALSE(g[i].capacitorRect.adjusted(-2, -2, 2, 2).intersects(g[j].capacitorRect))
                    << b.places[int(j)].name.toStdString();
                EXPECT_FALSE(g[i].capacitorRect.intersects(g[j].frame)) << b.places[int(j)].name.toStdString();
            }
        }
        // As drawn: the names' boxes hold no copper and no capacitor.
        const QImage img = drawBoardPicture(b.size, b.places, QStringLiteral("BOARD"));
        for (size_t i = 0; i < g.size(); ++i) {
            int hits = 0;
            // Clipped to the image, so a name box at the edge is scanned only where pixels exist.
            const QRect l = g[i].label.intersected(img.rect());
            for (int y = l.top(); y <= l.bottom(); ++y)
                for (int x = l.left(); x <= l.right(); ++x) hits += leadOrCapacitor(img.pixel(x, y)) ? 1 : 0;
            EXPECT_EQ(hits, 0) << b.places[int(i)].name.toStdString();
        }
    }
}

// ---- the dialogs

int closedCount(const TTuningCapacitorForm& d, const QString& prefix, int n) {
    // Counts the jumpers prefix1 to prefixn drawn closed (picture 1); open jumpers give 0 and
    // undrawn ones -1.
    int c = 0;
    for (int k = 1; k <= n; ++k) c += d.JumperPicture(prefix + QString::number(k)) == 1;
    return c;
}

TEST(Dialogs, BasicStepDownOpensOnlyTheFirstJumperOfBankC2) {
    FakeServices fs;
    // Constructors take the loop in µH and the frequency in Hz; Ca and Cb come out in farads.
    TConfigBrovaFrm d(nullptr, 400, 1550);
    EXPECT_DOUBLE_EQ(d.Ca, 60e-6);
    EXPECT_DOUBLE_EQ(d.Cb, 54e-6);
    EXPECT_EQ(d.RowC1, 8);
    EXPECT_EQ(d.RowC2, 7);
    EXPECT_EQ(d.JumperPicture("C2J1"), 0);
    // Rows 8 and 7 close 15 of the 16 jumpers: every one except C2J1.
    EXPECT_EQ(closedCount(d, "C1J", 8) + closedCount(d, "C2J", 8), 15);
    EXPECT_EQ(d.Board->width(), 597);
    EXPECT_EQ(d.Board->height(), 610);
    // Jumper images sit where the board picture has their places.
    EXPECT_EQ(d.findChild<QLabel*>("C1J4")->geometry(), QRect(533, 155, 44, 44));
    EXPECT_EQ(d.findChild<QLabel*>("C2J8")->geometry(), QRect(267, 539, 44, 44));
    d.FormActivate();
    // An in-range setting shows no warning on activation, and the dialog closes with 2.
    EXPECT_TRUE(fs.boxes.empty());
    EXPECT_EQ(d.CloseResult(), 2);
    EXPECT_EQ(d.windowTitle(), "Tuning Capacitors Configuration");
}

TEST(Dialogs, BelowTheStartBandWarnsWithThatBandAndClosesEveryJumper) {
    FakeServices fs;
    // 1400 Hz lies below the start band of 400 µH, so every jumper stays closed and activation
    // warns once with that band, 1505 to 1601 Hz; the dialog closes with 512.
    TConfigBrovaFrm d(nullptr, 400, 1400);
    EXPECT_EQ(d.InRange, 0);
    EXPECT_EQ(closedCount(d, "C1J", 8) + closedCount(d, "C2J", 8), 16);
    d.FormActivate();
    EXPECT_EQ(d.LowLimit, 1505);
    EXPECT_EQ(d.HighLimit, 1601);
    ASSERT_EQ(fs.boxes.size(), 1u);
    EXPECT_EQ(fs.boxes[0].text, tuning::outOfRangeText(1505, 1601));
    EXPECT_EQ(fs.boxes[0].buttons, plat::Buttons::Ok);
    EXPECT_EQ(d.CloseResult(), 512);
}

TEST(Dialogs, GapBetweenSettingsWarnsWithTheRestoredSettingsBand) {
    FakeServices fs;
    // 1000 µH at 1550 Hz falls between the bands of two settings; the dialog keeps 30/24 µF and
    // warns with that setting's band.
    TConfigBrovaFrm d(nullptr, 1000, 1550);
    EXPECT_DOUBLE_EQ(d.Ca, 30e-6);
    EXPECT_DOUBLE_EQ(d.Cb, 24e-6);
    EXPECT_EQ(d.InRange, 0);
    d.FormActivate();
    ASSERT_EQ(fs.boxes.size(), 1u);
    EXPECT_EQ(fs.boxes[0].text, tuning::outOfRangeText(1458, 1547));
    // The setting it stopped at is still drawn.
    EXPECT_EQ(closedCount(d, "C1J", 8), 3);
    EXPECT_EQ(closedCount(d, "C2J", 8), 2);
}

TEST(Dialogs, OrinTwoBoards) {
    FakeServices fs;
    // 36/30 µF needs both Orin boards, so the board widens to two halves of 398 px.
    TConfigOrinFrm d(nullptr, 400, 2100);
    EXPECT_DOUBLE_EQ(d.Ca * 1e6, 36);
    EXPECT_DOUBLE_EQ(d.Cb * 1e6, 30);
    EXPECT_TRUE(d.TwoBoards());
    EXPECT_EQ(d.Board->width(), 796);
    EXPECT_EQ(closedCount(d, "B1C1J", 4), 4);
    EXPECT_EQ(d.JumperPicture("B1C2J1"), 0);
    EXPECT_EQ(closedCount(d, "B1C2J", 4), 3);
    EXPECT_EQ(closedCount(d, "B2C1J", 4), 0);
    EXPECT_EQ(d.JumperPicture("B2C2J4"), 0);
    EXPECT_FALSE(d.BlocTampon2->isHidden());
    EXPECT_EQ(d.BlocTampon2->geometry(), QRect(398, 0, 398, 610));
    // Board 2's jumpers sit 398 px right of their board-1 places.
    EXPECT_EQ(d.findChild<QLabel*>("B2C1J3")->mapTo(d.Board, QPoint(0, 0)), QPoint(398 + 156, 314));
}

TEST(Dialogs, OrinOneBoardInANarrowWindow) {
    FakeServices fs;
    // 30/30 µF fits one board: a 398 px board, the second half hidden, and board-2 jumpers
    // reported as not drawn.
    TConfigOrinFrm d(nullptr, 400, 2200);
    EXPECT_FALSE(d.TwoBoards());
    EXPECT_EQ(d.Board->width(), 398);
    EXPECT_TRUE(d.BlocTampon2->isHidden());
    EXPECT_EQ(closedCount(d, "B1C1J", 4) + closedCount(d, "B1C2J", 4), 8);
    EXPECT_EQ(d.JumperPicture("B2C1J1"), -1);   // second board not drawn
}

TEST(Dialogs, TaviPlacesAndIrregularRow) {
    FakeServices fs;
    TConfigTaviFrm d(nullptr, 400, 1650);
    EXPECT_EQ(d.RowC1, 7);
    EXPECT_EQ(d.RowC2, 6);
    // Tavi row 6 is 1, 1, 0, 1, 1, so only jumper 3 of bank C2 is open.
    EXPECT_EQ(d.JumperPicture("B1C2J3"), 0);
    EXPECT_EQ(closedCount(d, "B1C2J", 5), 4);
    EXPECT_EQ(closedCount(d, "B1C1J", 5), 5);
    EXPECT_EQ(d.findChild<QLabel*>("B1C1J1")->geometry().topLeft(), QPoint(303, 91));
    // Jumpers of a bank stand in a column 79 px apart; bank C2's column starts at x 419.
    EXPECT_EQ(d.findChild<QLabel*>("B1C2J5")->geometry().topLeft(), QPoint(419, 91 + 79 * 4));
    EXPECT_EQ(d.Board->width(), 567);
    EXPECT_EQ(d.Board->height(), 578);
}

TEST(Dialogs, ComputationFailureIsOutOfRangeWithStartRows) {
    FakeServices fs;
    // A zero loop makes the search fail: out of range, start rows with all ten Tavi jumpers
    // closed, and a warning with limits 0 to 0.
    TConfigTaviFrm d(nullptr, 0, 2000);
    EXPECT_TRUE(d.Failed());
    EXPECT_EQ(d.InRange, 0);
    EXPECT_EQ(closedCount(d, "B1C1J", 5) + closedCount(d, "B1C2J", 5), 10);
    d.FormActivate();
    ASSERT_EQ(fs.boxes.size(), 1u);
    EXPECT_EQ(fs.boxes[0].text, tuning::outOfRangeText(0, 0));
}

TEST(Dialogs, BoardBackgroundTakesTheDialogColour) {
    FakeServices fs;
    TConfigBrovaFrm d(nullptr, 400, 1550);
    // BlocTampon1 shows a copy of the board picture in Bloc whose white background is replaced by
    // the dialog's Button colour; Bloc keeps white.
    const QImage shown = d.BlocTampon1->pixmap().toImage();
    const QImage original = d.Bloc->pixmap().toImage();
    EXPECT_EQ(original.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFF, d.palette().color(QPalette::Button).rgb() & 0xFFFFFF);
    EXPECT_EQ(shown.size(), QSize(597, 610));
}

TEST(Dialogs, AnyKeyClosesWithTheResult) {
    FakeServices fs;
    // Any key closes the dialog: 2 in range, 512 out of range.
    for (auto [f, expected] : {std::pair{1550.0, 2}, std::pair{1400.0, 512}}) {
        TConfigBrovaFrm d(nullptr, 400, f);
        d.show();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QApplication::sendEvent(&d, &key);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), expected);
    }
}

TEST(Dialogs, ClosingTheWindowGivesTheSameResult) {
    FakeServices fs;
    // Closing the window gives the same result; 1550 Hz lies below Tavi's start band.
    for (auto [f, expected] : {std::pair{1600.0, 2}, std::pair{1550.0, 512}}) {
        TConfigTaviFrm d(nullptr, 400, f);
        d.show();
        EXPECT_TRUE(d.close());
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), expected);
    }
}

TEST(Dialogs, ModalShowWarnsOnceAndReturnsTheResult) {
    FakeServices fs;
    // The operator sees the board, then presses Escape.
    fs.onDialog = [](QDialog& d) {
        d.show();
        QCoreApplication::processEvents();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&d, &key);
        return d.result();
    };
    // Frequency comes before inductance here. Kinds 1 and 2 open the two dialogs listed in
    // fs.dialogs, in that order; kind 3 opens none and gives 0, and only the out-of-range first
    // call warns.
    EXPECT_EQ(ShowTuningCapacitorDialog(nullptr, 1, 1400, 400), 512);
    EXPECT_EQ(fs.boxes.size(), 1u);
    EXPECT_EQ(ShowTuningCapacitorDialog(nullptr, 2, 1600, 400), 2);
    EXPECT_EQ(fs.boxes.size(), 1u);
    EXPECT_EQ(ShowTuningCapacitorDialog(nullptr, 3, 1600, 400), 0);
    EXPECT_EQ(fs.dialogs, QStringList({"ConfigOrinFrm", "ConfigTaviFrm"}));
}

} // namespace
