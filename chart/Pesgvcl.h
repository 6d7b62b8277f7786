// PESGraph: the graph control. It owns one graph engine object (see
// chart/engine/GraphEngine.h) and holds no graph data of its own: every property
// is one engine call, addressed by the property's engine id. The control keeps
// the engine window's size, paints the engine's picture, forwards mouse, key,
// wheel and scroll input and turns the engine's notifications and clicked hot
// spots into its events (Qt signals).
//
// Graphs are set up in batches: set the properties (setters never redraw),
// write data series one element per call after Subsets and Points, then
// set PEactions to sgReinitAndReset.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "chart/engine/GraphEngine.h"

// Colours: 0x00BBGGRR; values with the top bit set are system colours
// (0x80000000 | index), turned into RGB by ColorToRGB.
using TColor = uint32_t;
inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000,
                        clOlive = 0x008080, clNavy = 0x800000, clPurple = 0x800080,
                        clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0,
                        clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                        clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00,
                        clWhite = 0xFFFFFF;
inline constexpr TColor clScrollBar = 0x80000000, clBackground = 0x80000001,
                        clWindow = 0x80000005, clWindowText = 0x80000008,
                        clHighlight = 0x8000000D, clHighlightText = 0x8000000E,
                        clBtnFace = 0x8000000F, clBtnShadow = 0x80000010,
                        clGrayText = 0x80000011, clBtnText = 0x80000012,
                        clBtnHighlight = 0x80000014;
// A system colour becomes its current RGB value from the application palette;
// other values pass unchanged.
TColor ColorToRGB(TColor c);

#include "chart/PesgEnums.h"

// The action property and the scroll codes of the scroll events.
enum ePEactions : uint8_t {
    sgReinitAndReset = 0, sgReinitialize, sgResetImage, sgInvalidateImage, sgMaximize, sgCustomize,
    sgExportDialog, sgTextExportDialog, sgPrintDialog, sgColorDialog, sgFontDialog, sgPopupMenu,
    sgMetaToClip, sgMetaToFile, sgBmpToClip, sgBmpToFile, sgOleToClip, sgReinitCustoms,
    sgPrintGraph, sgUndoZoom, sgReset, sgJpegToClip, sgJpegToFile, sgPngToClip, sgPngToFile
};
enum TScrollCode : uint8_t {
    scLineUp = 0, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll
};

// How a property's value travels to the engine, and the shape of its access.
enum class PropKind : uint8_t { Int, Bool, Enum, Color, Double, Single, Text };
enum class PropShape : uint8_t { RW, RO, I1, I2, IJ, BF };
// Notes of a property.
enum PropNote : int {
    kRefresh = 1, kPublished = 2, kRgb = 4, kMapPlotting = 8, kMapPlottingII = 16, kMapTALocation = 32
};

class PESGraph;

// One row of the property table.
struct PESPropertyRow {
    const char* name;
    int id;
    PropKind kind;
    PropShape shape;
    int notes;
    // Sets the property (element 0 or [0, 0] when indexed) from a small test
    // number converted to its type; null for read-only properties.
    void (*setFromInt)(PESGraph&, int);
    // Reads the property (element 0 or [0, 0] when indexed).
    void (*get)(PESGraph&);
};
// Every property of the control, in table order.
const std::vector<PESPropertyRow>& pesPropertyTable();

// Value maps: enumeration ordinal <-> engine value. Unknown engine values read
// back as 0.
int32_t pesMapToEngine(int notes, int ordinal);
int pesMapFromEngine(int notes, int32_t engineValue);

class PESGraph : public QWidget, private chartengine::GraphListener {
    Q_OBJECT
public:
    // engine: the graph engine to use (not owned); null uses the default
    // engine (the real one unless setDefaultEngine installed another).
    explicit PESGraph(QWidget* parent = nullptr, chartengine::GraphEngine* engine = nullptr);
    ~PESGraph() override;

    // The engine used by controls created without one (not owned; null
    // restores the real engine).
    static void setDefaultEngine(chartengine::GraphEngine* engine);
    static chartengine::GraphEngine& defaultEngine();

    chartengine::GraphEngine& engine() const { return *engine_; }
    // The engine object; 0 when none could be created.
    chartengine::GraphHandle GethObject() const { return handle_; }
    chartengine::GraphHandle hObject() const { return handle_; }
    // True once the engine object has been re-created as a child of this control.
    bool engineWindowCreated() const { return engineWindow_; }

    // After a batch of design-time settings (the window's starting values):
    // re-initialise, reset the picture and repaint.
    void Loaded();

    // Refresh step of the property setters: graphs are only built at run time,
    // where setters never redraw; callers end a batch with sgReinitAndReset.
    void ResetandInvalidate() {}

    // Actions and their arguments.
    void SetPEactions(ePEactions a);
    ePEactions GetPEactions() const { return action_; }
    void SetPEnarg1(int32_t v) { narg1_ = v; }
    int32_t GetPEnarg1() const { return narg1_; }
    void SetPEnarg2(int32_t v) { narg2_ = v; }
    int32_t GetPEnarg2() const { return narg2_; }
    void SetPEstrarg1(const QString& s) { strarg1_ = s; }
    QString GetPEstrarg1() const { return strarg1_; }

    // Typed accessors of every property in the table: SetName / GetName.
#define PES_DECL_RW(Name, T) void Set##Name(T v); T Get##Name();
#define PES_DECL_RO(Name, T) T Get##Name();
#define PES_DECL_I1(Name, T) void Set##Name(int i, T v); T Get##Name(int i);
#define PES_DECL_I2(Name, T) void Set##Name(int subset, int point, T v); T Get##Name(int subset, int point);
#define PES_DECL_IJ(Name, T) void Set##Name(int i, int j, T v); T Get##Name(int i, int j);
#define PES_DECL_BF(Name, T) T Get##Name(int i, int j);
#define PES_PROP(Name, Kind, T, Id, Shape, Notes) PES_DECL_##Shape(Name, T)
#include "chart/engine/GraphProperties.def"
#undef PES_PROP
#undef PES_DECL_RW
#undef PES_DECL_RO
#undef PES_DECL_I1
#undef PES_DECL_I2
#undef PES_DECL_IJ
#undef PES_DECL_BF

    QSize minimumSizeHint() const override { return QSize(50, 50); }

signals:
    void OnParamUpdate();
    void OnVertScroll(TScrollCode code, int scrollPos);
    void OnHorzScroll(TScrollCode code, int scrollPos);
    void OnCursorMoved();
    void OnZoomIn();
    void OnZoomOut();
    void OnSubsetHotSpot(int dblClick, int subsetIndex);
    void OnDataHotSpot(int dblClick, int subsetIndex, int pointIndex);
    void OnGraphHotSpot(int dblClick, int axisIndex, double xval, double yval);
    void OnGraphAnnotHotSpot(int dblClick, int nIndex);
    void OnXAxisAnnotHotSpot(int dblClick, int nIndex);
    void OnYAxisAnnotHotSpot(int dblClick, int nIndex);
    void OnHorzLineAnnotHotSpot(int dblClick, int nIndex);
    void OnVertLineAnnotHotSpot(int dblClick, int nIndex);
    void OnPreCursorMove();
    void OnCustomizeDlg();
    void OnPopupMenu();
    void OnMainTitle(int dblClick);
    void OnSubTitle(int dblClick);
    void OnMultiSubTitle(int dblClick, int nIndex, int nJustification);
    void OnMultiBottomTitle(int dblClick, int nIndex, int nJustification);
    void OnYAxisLabel(int dblClick, int nAxis, int nRight);
    void OnXAxisLabel(int dblClick, int nTop);
    void OnYAxis(int dblClick, int nAxis, int nRight, double yval);
    void OnXAxis(int dblClick, int nTop, double xval);
    // The handler may change text (at most 48 characters are kept).
    void OnCustomGridnumbers(int nAxisType, int nAxisIndex, double dNumber, QString& text);
    void OnTableAnnotation(int dblClick, int nIndex, int nRow, int nColumn);
    void OnCustomMenu(int menuIndex, int submenuIndex);
    void OnPreHScroll();
    void OnPreVScroll();
    void OnGridNumber(int dblClick, int nType, int nAxis, double dNumber);

public:
    // Scroll bars mirrored from the engine window (notification 3961).
    chartengine::GraphScrollInfo mirroredScroll(bool vertical) const { return vertical ? vScroll_ : hScroll_; }
    // Handles a click on the engine's hot spot; returns false when the click
    // should get the default handling. Exposed for the mouse handlers and tests.
    bool dispatchHotSpot(int dblClick);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool event(QEvent*) override;

private:
    // GraphListener
    void graphNotify(int code) override;
    void graphInvalidate(const QRect* rect) override;
    void graphScroll(bool vertical, int code, int pos) override;

    void createEngineWindow();
    void handleClick(QMouseEvent* e, int dblClick);
    bool connected(const char* signal) const;
    static int mkBits(const QMouseEvent* e);
    QSize argSize() const { return QSize(narg1_, narg2_); }
    void exportTo(chartengine::GraphFormat format);

    // Generic accessors behind the generated ones.
    template <PropKind K, class T> void setScalar(int id, int notes, T v);
    template <PropKind K, class T> T getScalar(int id, int notes);
    template <PropKind K, class T> void setElem1(int id, int notes, int i, T v);
    template <PropKind K, class T> T getElem1(int id, int notes, int i);
    template <PropKind K, class T> void setElem2(int id, int notes, int s, int p, T v);
    template <PropKind K, class T> T getElem2(int id, int notes, int s, int p);

    chartengine::GraphEngine* engine_;
    chartengine::GraphHandle handle_ = 0;
    bool engineWindow_ = false;
    ePEactions action_ = sgReinitAndReset;
    int32_t narg1_ = 0, narg2_ = 0;
    QString strarg1_;
    QString lastText_;
    float singleResult_ = 0;
    double doubleResult_ = 0;
    int32_t intResult_ = 0;
    TColor colorScratch_ = 0;
    QPoint lastMove_{-1, -1};
    int lastMoveBits_ = -1;
    chartengine::GraphScrollInfo vScroll_, hScroll_;
};
