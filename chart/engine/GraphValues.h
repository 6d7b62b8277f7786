// The values of one graph engine object, with the storage rules both engines
// share (see GraphEngine.h): bounded texts and indexes, per-axis values, the
// "-1 means all" writes and the [subset, point] arrays that follow Subsets
// and Points.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace chartengine {

class GraphValues {
public:
    GraphValues();

    void setInt(int id, int32_t v);
    int32_t getInt(int id) const;
    void setDouble(int id, double v);
    double getDouble(int id) const;
    void setSingle(int id, float v) { setDouble(id, v); }
    float getSingle(int id) const { return float(getDouble(id)); }
    void setText(int id, const QString& t);
    QString getText(int id) const;

    void setElemInt(int id, int i, int32_t v);
    int32_t getElemInt(int id, int i) const;
    void setElemDouble(int id, int i, double v);
    double getElemDouble(int id, int i) const;
    void setElemText(int id, int i, const QString& t);
    QString getElemText(int id, int i) const;
    // Number of elements written so far (highest index + 1).
    int elemCount(int id) const;

    void setElem2Single(int id, int s, int p, float v) {
        if (id == last2_.id && s >= 0 && size_t(s) < last2_.a->v.size() && p >= 0 &&
            size_t(p) < last2_.a->v[size_t(s)].size() && s < subsets_ && p < points_) {
            last2_.a->v[size_t(s)][size_t(p)] = v;
            return;
        }
        setElem2SingleSlow(id, s, p, v);
    }
    void setElem2SingleSlow(int id, int s, int p, float v);
    float getElem2Single(int id, int s, int p) const;
    void setElem2Double(int id, int s, int p, double v);
    double getElem2Double(int id, int s, int p) const;
    void setElem2Int(int id, int s, int p, int32_t v);
    int32_t getElem2Int(int id, int s, int p) const;
    void setElem2Text(int id, int s, int p, const QString& t);
    QString getElem2Text(int id, int s, int p) const;
    // The whole series of one subset of a single-precision 2-D array (may be
    // shorter than Points when never written).
    const std::vector<float>* series(int id, int subset) const;

    int subsets() const { return subsets_; }
    int points() const { return points_; }
    int workingAxis() const;

    // Per-axis values of axis a, whatever the working axis.
    int32_t axisInt(int id, int axis) const;
    double axisDouble(int id, int axis) const;
    QString axisText(int id, int axis) const;
    // Limits computed by the engine for automatic scales; read back through
    // the manual limit ids while the limit is automatic.
    void setComputedLimit(int id, int axis, double v) { computed_[key(id, axis)] = v; }

    // Writes refused for a bad index (counted, never stored).
    int64_t refusedWrites() const { return refused_; }

    static bool isPerAxisId(int id);
    // True for the [subset, point] arrays bounded by Subsets and Points.
    static bool isDataArrayId(int id);

private:
    static int64_t key(int id, int axis) { return (int64_t(id) << 20) | uint32_t(axis & 0xFFFFF); }
    bool manualLimit(int id, int axis) const;
    int axisFor(int id) const;
    bool elemIndexOk(int i) const;
    bool pointOk(int s, int p) const { return s >= 0 && s < subsets_ && p >= 0 && p < points_; }
    void resizeSeries();

    template <class T> struct Array1 {
        T fill{};
        std::vector<T> v;
    };
    template <class T> struct Array2 {
        std::vector<std::vector<T>> v;   // [subset][point], sized lazily
    };
    template <class T> void set2(std::map<int, Array2<T>>& m, int id, int s, int p, const T& v);
    template <class T> T get2(const std::map<int, Array2<T>>& m, int id, int s, int p) const;
    template <class T> void set1(std::map<int, Array1<T>>& m, int id, int i, const T& v);
    template <class T> T get1(const std::map<int, Array1<T>>& m, int id, int i) const;

    std::map<int64_t, int32_t> ints_;
    std::map<int64_t, double> doubles_;
    std::map<int64_t, QString> texts_;
    std::map<int64_t, double> computed_;
    std::map<int, Array1<int32_t>> elemInts_;
    std::map<int, Array1<double>> elemDoubles_;
    std::map<int, Array1<QString>> elemTexts_;
    std::map<int, Array2<float>> singles2_;
    // The last single-precision 2-D array written: series arrive one element
    // per call, so most writes hit the same array again.
    // A copy starts with an empty cache (it must not point into the original).
    struct LastArray {
        int id = -1;
        Array2<float>* a = nullptr;
        LastArray() = default;
        LastArray(const LastArray&) {}
        LastArray& operator=(const LastArray&) { id = -1; a = nullptr; return *this; }
    } last2_;
    std::map<int, Array2<double>> doubles2_;
    std::map<int, Array2<int32_t>> ints2_;
    // Two-index arrays that are not data series, kept sparse.
    std::map<std::tuple<int, int, int>, int32_t> cellInts_;
    std::map<std::tuple<int, int, int>, double> cellDoubles_;
    std::map<std::tuple<int, int, int>, QString> cellTexts_;
    template <class T> void setCell(std::map<std::tuple<int, int, int>, T>& m, int id, int i, int j, const T& v);
    template <class T> T getCell(const std::map<std::tuple<int, int, int>, T>& m, int id, int i, int j) const;
    std::map<int, Array2<QString>> texts2_;
    int subsets_ = 1;
    int points_ = 0;
    int64_t refused_ = 0;
};

} // namespace chartengine
