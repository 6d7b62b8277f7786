/*
 * Holds the values of one graph engine object and the checks on every write. Scalars are keyed by
 * id and axis, one-index element arrays keep a fill value, and [subset, point] data arrays are
 * dense rows bounded by Subsets and Points; other two-index ids go to sparse cell maps. A write
 * with a bad index is counted in refused_ and dropped, and a read of anything never written gives
 * 0, 0.0 or an empty string. Setting Subsets or Points trims the data rows already stored.
 */
#include "chart/engine/GraphValues.h"

#include "chart/engine/GraphEngine.h"

#include <algorithm>

namespace chartengine {

namespace {
// Upper bounds that setInt checks for Subsets and Points; a larger or negative count is refused.
constexpr int kMaxSubsets = 4096;
constexpr int kMaxPoints = 16 * 1024 * 1024;
// Colours are 0x00BBGGRR.
constexpr int32_t kLightGrey = 0x00C0C0C0, kWhite = 0x00FFFFFF, kBlack = 0;
} // namespace

// Subsets starts at 1 here and in subsets_, so the object is consistent before any write.
GraphValues::GraphValues() {
    // Values of a new engine object that differ from 0.
    ints_[key(gid::Subsets, 0)] = 1;
    ints_[key(gid::PrepareImages, 0)] = 1;
    ints_[key(gid::AllowCustomization, 0)] = 1;
    ints_[key(gid::AllowExporting, 0)] = 1;
    ints_[key(gid::AllowMaximization, 0)] = 1;
    ints_[key(gid::AllowPopup, 0)] = 1;
    ints_[key(gid::AllowSubsetsPage, 0)] = 1;
    ints_[key(gid::AllowAxisPage, 0)] = 1;
    ints_[key(gid::DeskColor, 0)] = kLightGrey;
    ints_[key(gid::GraphBackColor, 0)] = kWhite;
    ints_[key(gid::GraphForeColor, 0)] = kBlack;
    ints_[key(gid::TextColor, 0)] = kBlack;
    ints_[key(gid::MainTitleBold, 0)] = 1;
    ints_[key(gid::ShowLegend, 0)] = 1;
    ints_[key(gid::FixedFonts, 0)] = 1;
    ints_[key(gid::AllowJpegOutput, 0)] = 1;
}

int GraphValues::workingAxis() const { return getInt(gid::WorkingAxis); }

bool GraphValues::isPerAxisId(int id) {
    switch (id) {
    case gid::YAxisLabel: case gid::ManualScaleControlY: case gid::ManualMinY: case gid::ManualMaxY:
    case gid::YAxisScaleControl:
    case gid::RYAxisLabel: case gid::ManualScaleControlRY: case gid::ManualMinRY: case gid::ManualMaxRY:
    case gid::RYAxisScaleControl:
        return true;
    default:
        return false;
    }
}

bool GraphValues::isDataArrayId(int id) {
    switch (id) {
    case gid::XData: case gid::YData: case gid::ZData: case gid::XDataII: case gid::YDataII: case gid::PointColors:
    case gid::DataPointLabels: case gid::PointTypes: case gid::PointHatch:
        return true;
    default:
        return false;
    }
}

namespace {
// Each index of a sparse cell must lie in 0..65535.
constexpr int kMaxCellIndex = 65536;
}

template <class T>
void GraphValues::setCell(std::map<std::tuple<int, int, int>, T>& m, int id, int i, int j, const T& v) {
    // Unlike set1 and set2, -1 has no "all" meaning here: it is refused and counted.
    if (i < 0 || j < 0 || i >= kMaxCellIndex || j >= kMaxCellIndex) { ++refused_; return; }
    m[{id, i, j}] = v;
}

template <class T>
T GraphValues::getCell(const std::map<std::tuple<int, int, int>, T>& m, int id, int i, int j) const {
    auto it = m.find({id, i, j});
    return it == m.end() ? T{} : it->second;
}

// Only per-axis ids follow the working axis, and a negative working axis maps to axis 0; every
// other id is kept under axis 0.
int GraphValues::axisFor(int id) const { return isPerAxisId(id) ? std::max(0, workingAxis()) : 0; }

void GraphValues::setInt(int id, int32_t v) {
    // A refused count returns before ints_ is written, so getInt keeps giving the last accepted
    // count; an accepted one updates subsets_ or points_, trims the arrays, and is also stored so
    // getInt reads it back.
    if (id == gid::Subsets || id == gid::Points) {
        const int limit = id == gid::Subsets ? kMaxSubsets : kMaxPoints;
        if (v < 0 || v > limit) { ++refused_; return; }
        (id == gid::Subsets ? subsets_ : points_) = v;
        resizeSeries();
    }
    ints_[key(id, axisFor(id))] = v;
}

int32_t GraphValues::getInt(int id) const { return axisInt(id, axisFor(id)); }

int32_t GraphValues::axisInt(int id, int axis) const {
    auto it = ints_.find(key(id, axis));
    return it == ints_.end() ? 0 : it->second;
}

// Decides whether a limit id holds a manual value: bit 1 of the scale-control value marks the
// minimum manual, bit 2 the maximum. With ManualScaleControlY = 2, ManualMaxY is manual and
// ManualMinY reads the computed limit. Ids that are not limits count as manual, so their stored
// value is always read.
bool GraphValues::manualLimit(int id, int axis) const {
    int modeId = 0, bit = 0;
    switch (id) {
    case gid::ManualMinY: modeId = gid::ManualScaleControlY; bit = 1; break;
    case gid::ManualMaxY: modeId = gid::ManualScaleControlY; bit = 2; break;
    case gid::ManualMinRY: modeId = gid::ManualScaleControlRY; bit = 1; break;
    case gid::ManualMaxRY: modeId = gid::ManualScaleControlRY; bit = 2; break;
    case gid::ManualMinX: modeId = gid::ManualScaleControlX; bit = 1; break;
    case gid::ManualMaxX: modeId = gid::ManualScaleControlX; bit = 2; break;
    default: return true;
    }
    // ManualScaleControlX is not a per-axis id, so its mode is read from axis 0.
    return (axisInt(modeId, isPerAxisId(modeId) ? axis : 0) & bit) != 0;
}

void GraphValues::setDouble(int id, double v) { doubles_[key(id, axisFor(id))] = v; }

double GraphValues::getDouble(int id) const { return axisDouble(id, axisFor(id)); }

double GraphValues::axisDouble(int id, int axis) const {
    // An automatic limit returns the engine's computed value when one was set, else the stored
    // one.
    if (!manualLimit(id, axis)) {
        auto c = computed_.find(key(id, axis));
        if (c != computed_.end()) return c->second;
    }
    auto it = doubles_.find(key(id, axis));
    return it == doubles_.end() ? 0.0 : it->second;
}

// Texts are cut to kMaxText characters on every write, here and in the element and cell setters.
void GraphValues::setText(int id, const QString& t) { texts_[key(id, axisFor(id))] = t.left(kMaxText); }

QString GraphValues::getText(int id) const { return axisText(id, axisFor(id)); }

QString GraphValues::axisText(int id, int axis) const {
    auto it = texts_.find(key(id, axis));
    return it == texts_.end() ? QString() : it->second;
}

// -1 is accepted as the "all elements" index.
bool GraphValues::elemIndexOk(int i) const { return i >= -1 && i < kMaxElements; }

template <class T>
void GraphValues::set1(std::map<int, Array1<T>>& m, int id, int i, const T& v) {
    if (!elemIndexOk(i)) { ++refused_; return; }
    Array1<T>& a = m[id];
    // Writing index -1 empties the array and makes v the value of every index. After set(-1, 5)
    // then set(3, 7), indexes 0 to 2 read 5, because the resize below pads with the fill.
    if (i == -1) {
        a.v.clear();
        a.fill = v;
        return;
    }
    if (size_t(i) >= a.v.size()) a.v.resize(size_t(i) + 1, a.fill);
    a.v[size_t(i)] = v;
}

template <class T>
T GraphValues::get1(const std::map<int, Array1<T>>& m, int id, int i) const {
    auto it = m.find(id);
    if (it == m.end()) return T{};
    // A negative index or one past the written end reads the fill value.
    if (i < 0 || size_t(i) >= it->second.v.size()) return it->second.fill;
    return it->second.v[size_t(i)];
}

void GraphValues::setElemInt(int id, int i, int32_t v) { set1(elemInts_, id, i, v); }
int32_t GraphValues::getElemInt(int id, int i) const { return get1(elemInts_, id, i); }
void GraphValues::setElemDouble(int id, int i, double v) { set1(elemDoubles_, id, i, v); }
double GraphValues::getElemDouble(int id, int i) const { return get1(elemDoubles_, id, i); }
void GraphValues::setElemText(int id, int i, const QString& t) { set1(elemTexts_, id, i, t.left(kMaxText)); }
QString GraphValues::getElemText(int id, int i) const { return get1(elemTexts_, id, i); }

// An id may hold ints, doubles and texts at once; the count is the longest of the three.
int GraphValues::elemCount(int id) const {
    size_t n = 0;
    if (auto a = elemInts_.find(id); a != elemInts_.end()) n = std::max(n, a->second.v.size());
    if (auto a = elemDoubles_.find(id); a != elemDoubles_.end()) n = std::max(n, a->second.v.size());
    if (auto a = elemTexts_.find(id); a != elemTexts_.end()) n = std::max(n, a->second.v.size());
    return int(n);
}

template <class T>
void GraphValues::set2(std::map<int, Array2<T>>& m, int id, int s, int p, const T& v) {
    // Subset -1 writes point p in every subset, but only when p is in range and there is at least
    // one subset; otherwise pointOk refuses it.
    if (s == -1 && p >= 0 && p < points_ && subsets_ > 0) {
        for (int k = 0; k < subsets_; ++k) set2(m, id, k, p, v);
        return;
    }
    if (!pointOk(s, p)) { ++refused_; return; }
    Array2<T>& a = m[id];
    // Storage grows lazily to the current subset and point counts; new cells start at T{}.
    if (a.v.size() < size_t(subsets_)) a.v.resize(size_t(subsets_));
    std::vector<T>& row = a.v[size_t(s)];
    if (row.size() < size_t(points_)) row.resize(size_t(points_));
    row[size_t(p)] = v;
}

template <class T>
T GraphValues::get2(const std::map<int, Array2<T>>& m, int id, int s, int p) const {
    if (!pointOk(s, p)) return T{};
    auto it = m.find(id);
    if (it == m.end() || size_t(s) >= it->second.v.size()) return T{};
    const std::vector<T>& row = it->second.v[size_t(s)];
    return size_t(p) < row.size() ? row[size_t(p)] : T{};
}

// The out-of-line path of setElem2Single. Non-data ids are stored as doubles in the cell map, so
// single and double writes to such an id share one cell.
void GraphValues::setElem2SingleSlow(int id, int s, int p, float v) {
    if (!isDataArrayId(id)) {
        setCell(cellDoubles_, id, s, p, double(v));
        return;
    }
    set2(singles2_, id, s, p, v);
    // The cache points into singles2_, and std::map does not move its entries on insert. If set2
    // refused the write before creating the entry, the cache is cleared.
    auto it = singles2_.find(id);
    last2_.id = it == singles2_.end() ? -1 : id;
    last2_.a = it == singles2_.end() ? nullptr : &it->second;
}
float GraphValues::getElem2Single(int id, int s, int p) const {
    // Reads mirror the writes: data ids come from the float rows, other ids from the double cells,
    // narrowed to float.
    return isDataArrayId(id) ? get2(singles2_, id, s, p) : float(getCell(cellDoubles_, id, s, p));
}
void GraphValues::setElem2Double(int id, int s, int p, double v) {
    if (isDataArrayId(id)) set2(doubles2_, id, s, p, v);
    else setCell(cellDoubles_, id, s, p, v);
}
double GraphValues::getElem2Double(int id, int s, int p) const {
    return isDataArrayId(id) ? get2(doubles2_, id, s, p) : getCell(cellDoubles_, id, s, p);
}
void GraphValues::setElem2Int(int id, int s, int p, int32_t v) {
    if (isDataArrayId(id)) set2(ints2_, id, s, p, v);
    else setCell(cellInts_, id, s, p, v);
}
int32_t GraphValues::getElem2Int(int id, int s, int p) const {
    return isDataArrayId(id) ? get2(ints2_, id, s, p) : getCell(cellInts_, id, s, p);
}
void GraphValues::setElem2Text(int id, int s, int p, const QString& t) {
    if (isDataArrayId(id)) set2(texts2_, id, s, p, t.left(kMaxText));
    else setCell(cellTexts_, id, s, p, t.left(kMaxText));
}
QString GraphValues::getElem2Text(int id, int s, int p) const {
    return isDataArrayId(id) ? get2(texts2_, id, s, p) : getCell(cellTexts_, id, s, p);
}

// Returns a pointer into the stored row; null when the id or subset row was never written. The row
// can be shorter than Points.
const std::vector<float>* GraphValues::series(int id, int subset) const {
    auto it = singles2_.find(id);
    if (it == singles2_.end() || subset < 0 || size_t(subset) >= it->second.v.size()) return nullptr;
    return &it->second.v[size_t(subset)];
}

// Rows and subset lists longer than the new counts are cut, so data past a lowered Subsets or
// Points is lost even if the count is raised again.
void GraphValues::resizeSeries() {
    auto fit = [this](auto& m) {
        for (auto& [id, a] : m) {
            if (a.v.size() > size_t(subsets_)) a.v.resize(size_t(subsets_));
            for (auto& row : a.v)
                if (row.size() > size_t(points_)) row.resize(size_t(points_));
        }
    };
    // Rows only shrink here; they grow (with zeros) on their next write, and
    // reads past a short row give 0.
    fit(singles2_);
    fit(doubles2_);
    fit(ints2_);
    fit(texts2_);
}

} // namespace chartengine
