// The graph engine behind the graph control (chart/Pesgvcl.h).
//
// An engine object is addressed by a handle (0 = none) and holds every value
// of one graph, each addressed by a numeric id: integers, doubles, singles,
// texts, one-dimensional arrays (one element per call) and two-dimensional
// [subset, point] arrays (one element per call). The graph control forwards
// its properties here one value per call and asks the engine for its picture.
//
// Two implementations:
//   - RecordingGraphEngine (GraphEngineRecorder.h): keeps the values and
//     records every call, for tests of the control and of its callers;
//   - QcpGraphEngine (GraphEngineQcp.h): the real engine, drawing with
//     QCustomPlot.
//
// What the engines do with the values the program relies on:
//   - Every value set is kept, before the control is shown and whatever the
//     order; nothing is drawn until reinitialize() (or resetImage()), so a
//     series written one element per call costs one store per element.
//   - Unknown handles: setters do nothing, getters return 0 / empty.
//   - Data arrays ([subset, point]: XData 2135, YData 2140, ZData 2900,
//     XDataII 3013, YDataII 3014, PointColors 3258, DataPointLabels 3643,
//     PointTypes 3156, PointHatch 3114): an element
//     is accepted when 0 <= subset < Subsets (2115) and 0 <= point < Points
//     (2120). Subset -1 writes that point of every subset. Anything else,
//     including point == Points, is refused and counted (refusedWrites());
//     reading a refused element gives 0. Changing Subsets or Points keeps the
//     elements that still fit; new elements read 0.
//   - Other two-index arrays ([i, j]: table-annotation cells, custom menu
//     items) are not tied to Subsets and Points: 0 <= i, j < 65536.
//   - 1-D arrays ([i]): 0 <= i < kMaxElements is accepted; reading an index
//     never written gives the array's fill value (0 at start). Index -1 empties
//     the array and makes the value written its fill value: "all elements".
//     MultiAxesSubsets[-1] := 0 and MultiAxesProportions[-1] := 0 therefore
//     return the graph to one shared axis.
//   - Texts keep at most kMaxText (255) characters.
//   - Per-axis values: YAxisLabel (3005), ManualScaleControlY (3050),
//     ManualMinY (3055) and ManualMaxY (3060) belong to the axis selected by
//     WorkingAxis (3006); each stacked axis keeps its own.
//   - ManualMinY / ManualMaxY read back, for an axis whose limit is automatic,
//     the limit computed at the last reinitialize(); for a manual limit, the
//     value set. The same holds for ManualMinRY/ManualMaxRY and
//     ManualMinX/ManualMaxX.
//   - RYAxisComparisonSubsets (3225) = n puts the last n subsets on the right
//     y axis, drawn with PlottingMethodII (3011).
//   - MultiAxesSubsets[i] = number of consecutive subsets on stacked axis i;
//     MultiAxesProportions[i] its share of the height (missing or zero shares
//     are filled equally from what is left).
//   - Points whose X equals NullDataValueX (3656) or whose Y equals
//     NullDataValueY (3268) are not drawn (the curve breaks there); a null
//     value of 0 means none, except with NullDataGaps (3066) on: then 0 is
//     a null value like any other, so points never measured, left at
//     (0, 0), are gaps. Infinite or NaN values are gaps too.
//   - HorzLineAnnotationText beginning with "|r" is drawn right-justified at
//     the right end of the line, "|c" centred, "|l" or none left-justified.
//   - Line types: 0 thin solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot,
//     5 medium solid, 6 thick solid. Point types: 0 plus, 1 cross, 2 dot,
//     3 solid dot, 4 square, 5 solid square, 6 diamond, 7 solid diamond,
//     8 up triangle, 9 solid up triangle, 10 down triangle, 11 solid down
//     triangle.
//   - Plotting methods (engine values): 0 line, 1 bar, 2 points, 3 area,
//     4 stick, 8 points plus best-fit line, 13 points plus best-fit curve,
//     15 points plus spline, 16 spline, 17 points plus line, 21 step; others
//     (bubble, ribbon, contours, specific plot modes) draw as lines. Bars
//     rise from zero, BarWidth (3019, 0 < w <= 1, else 0.8) of the smallest
//     x spacing on their x axis (bars against the bottom and against the top
//     axis each have slots of their own), those of several subsets side by
//     side, edged in BarBorderColor (3116); areas fill down to zero at half
//     opacity; sticks run from zero to each point, on whole pixel columns
//     (one on the plot's left edge beside the axis line); steps hold each
//     value up to the next x, the last value being the rise at the last x.
//     Curves are drawn over the axis lines and clipped to the pixels their
//     scales span, so that lines, steps and symbols on any edge show.
//     Best fits are least-squares polynomials (degree 1, or 2..4 from
//     BestFitDegree 3273) whose coefficients, in powers of x, are read back
//     as BestFitCoeffs (3058) element 10 * subset + power. PointSize (3269)
//     0 small, 1 medium, 2 large, 3 micro sizes every data symbol;
//     MarkDataPoints (3215) adds symbols to line, area, stick and step
//     graphs. Splines
//     are drawn through series of up to 4,000 points; longer series are
//     already denser than the screen and are drawn with straight segments.
//   - Automatic y limits are rounded outwards to steps of 1, 2 or 5 times a
//     power of ten, and hold zero where bars or sticks rise from it (linear
//     scales); automatic x limits are the data's own (those of the bottom
//     axis's subsets for the bottom axis, of the top axis's for the top
//     axis), widened by half the smallest x spacing where bars or sticks
//     fill slots around their points, so that the first and the last slot
//     are whole.
//   - Zoom: a left-button drag over a plot area zooms horizontally and/or
//     vertically as AllowZooming (3282) allows; the zoom survives
//     reinitialize() and undoZoom() returns to the full limits. While zoomed
//     ZoomMode (3283) reads 1 and ZoomMinX/MaxX, ZoomMinY/MaxY (of the
//     zoomed axis), ZoomMinRY/MaxRY and ZoomMinTX/MaxTX the ranges shown;
//     undoZoom() sets ZoomMode back to 0.
//   - Floating cursor (CursorMode 4..7 with MouseCursorControl): the nearest
//     data point under the mouse is marked with its values as
//     CursorPromptStyle asks; modes 1 and 2 draw a vertical line / cross hair.
//   - Also drawn: title and label fonts (family, bold, italic), ShowLegend,
//     GridLineControl, ShowYAxis / ShowRYAxis / ShowXAxis (no grid for 1, 4
//     and 5, no numbers for 3 and 5), ShowTickMark... (0 inside, 1 outside, 2 hidden: the numbers stay) and the
//     Inverted... axes.
//   - Logarithmic scales: XAxisScaleControl (3610), YAxisScaleControl (3045)
//     and RYAxisScaleControl (3230) = 2 draw that axis logarithmically with
//     decade ticks (less than about two decades are numbered linearly, or
//     by 1, 2 and 5 times the powers of ten where that shows more numbers).
//     Values that are not positive are gaps there; automatic limits are
//     whole decades around the positive data, a decade below the smallest
//     bar or stick where that stands on a whole decade; a manual limit that
//     is not positive gives way to the automatic one.
//   - Font-size factors: FontSizeGlobalCntl (2634) scales every text;
//     FontSizeTitleCntl (2635) the titles, FontSizeGNCntl (2947) the axis
//     numbers, FontSizeALCntl (2949) the axis labels, FontSizeLegendCntl
//     (3042) the legend, each on top of the global one. A factor that is
//     unset, not positive or not finite counts as 1; others are bounded to
//     0.25 .. 4. Axis numbers enlarged by a factor f > 1 get about 5/f ticks.
//     Axis numbers never overlap: measured in their font over the axis's
//     length, the step widens until neighbours leave room (a manual spacing
//     by multiples, a log axis by numbering fewer decades); a narrower step
//     is taken while fewer than two numbers show and it leaves that room.
//     A number that the picture's edge would cut is left out, as is one of
//     a stacked axis that would reach past the middle of the gap to the
//     next. Numbers at the ends of an x axis (linear or log) that would
//     reach under the y numbers in a corner move the x numbers away from
//     the axis until they clear them. The numbers are laid out for the
//     picture's size alone: every draw of a graph at one size, in any
//     output, is the same picture.
//   - Data labels: with GraphDataLabels (3630) on, AllowDataLabels (3642)
//     1 labels each point with its Y value, 2 with PointLabels[point]
//     (2130), 3 with DataPointLabels[subset, point]; empty texts and gaps
//     get none. Graphs of more than kMaxDataLabels (500)
//     points are drawn without labels. Labels are whole: one that an edge of
//     the plot would cut moves inside it (under its point at the top).
//   - FixedFonts (2938) on (the default of a new object): text has the
//     application font's size times the factors above. Off: text grows and
//     shrinks with the picture, from FontSize (2435: 0 large, 1 medium,
//     2 small) and the picture's size, never below 6 points; the plot is
//     rebuilt for each picture size drawn.
//   - Annotations: graph annotations (ShowGraphAnnotations 3223; X, Y,
//     text, colour, axis; type 0 text centred on the point, 1..12 point
//     types 0..11 with the text right of the symbol), X-axis annotations (a
//     mark on the x axis, text above it), Y-axis annotations (a mark on the
//     first axis's left edge, text right of it) and vertical line
//     annotations (a line of its line type through every stacked axis, text
//     at the top right of it), each shown by its own Show... switch and
//     sized by GraphAnnotationTextSize, AxesAnnotationTextSize and
//     LineAnnotationTextSize (horizontal and vertical line texts) in percent
//     (unset: 100).
//   - VBoundaryTypes (3010: 1 upper, 2 lower, 3 both): dashed lines across
//     the first axis in the text colour at UpperBoundValue / LowerBoundValue,
//     their texts above them at the left.
//   - The top X axis is shown with ForceTopXAxis (3672) or when
//     TXAxisComparisonSubsets (3661) = n > 0 puts the last n subsets against
//     it; it follows the bottom axis (zoom included) unless it has subsets or
//     manual limits of its own (ManualScaleControlTX...), and has its own
//     label, ShowTXAxis, ShowTickMarkTX, InvertedTXAxis and log scale.
//   - XAxisOnTop (3673), while the top axis is free, moves the x numbers
//     and label above the first axis; YAxisOnRight (3026) moves each y
//     axis's numbers and label to a free right axis; ForceRightYAxis (3286)
//     repeats the y axis on a free right axis. The moved axes keep their
//     own colour, format and spacing values and follow zooming.
//   - Y/RY/X/TXAxisColor colour each axis line and its tick marks (numbers
//     and labels keep TextColor). AxisFormatY/RY/X/TX: text before and after
//     a pattern of '#', '0', ',' and '.' ("$#,##0.00 V"); the digits after
//     '.' give the decimals, ',' groups thousands. Without a format every
//     number of a linear axis has the decimals its step needs. DataPrecision
//     (2425, 0..3) gives the decimals of data-value labels.
//   - Manual...AxisTicknLine on: numbers and grid lines every Manual...Line,
//     minor ticks every Manual...Tick (ignored when the line spacing would
//     put more than 500 numbers on the axis).
//   - MultiAxesSeparators (3046): between stacked axes a 1, 2 or 4 pixel
//     line in the X axis colour; 4 adds the x axis's tick marks across it.
//   - MultiSubTitles (2630) add lines under the subtitle, MultiBottomTitles
//     (2631) lines at the bottom, scaled by FontSizeMSCntl / FontSizeMBCntl;
//     "left|centre|right" splits a line into three texts.
//   - LegendLocation (3082): 0 above the axes, 1 below, 2 left, 3 right (one
//     entry per row beside the axes); above or below them the entries take
//     two rows, or one with LegendStyle (2975) 1. The legend names each
//     labelled subset once, in subset order.
//   - BorderTypes (2943): 0 a frame with a drop shadow in ShadowColor
//     (2330), 1 a single line, 2 none, 3 an inset frame. QuickStyle (2672)
//     1..12 replaces the desk, plot, axis and text colours with a light,
//     medium or dark set and the border with an inset, shadow, line or none.
//   - GridStyle (3032): 0 thin, 1 thick, 2 dotted, 3 dashed, 4 every other
//     pixel; GridInFront (3110) draws the grid over the curves.
//     BitmapGradientMode (2703) on: DeskGradientStyle / GraphGradientStyle
//     1 (top to bottom) or 2 (left to right) shade the desk / plot area from
//     the ...GradientStart to the ...GradientEnd colour.
//   - Kept and read back but not drawn:
//       - drawing modes that no part of the program asks for, each a renderer
//         of its own: bubble, ribbon, contour and high-low/box plotting
//         methods with their options (bubble size, hatching, shades,
//         per-point colours and types, the second data set), date-time axes,
//         legend and table annotations, background bitmap files and text
//         shadows;
//       - values the program sets only to the look the engine already draws:
//         SimpleLineLegend and SimplePointLegend (off), tick style (as the
//         grid), tick colour (black, as the axes), long ticks (off),
//         monochrome viewing (colour) and AnnotationsInFront (on: annotations
//         are always drawn over the curves); ShowAnnotations is not a master
//         switch either, each kind of annotation follows its own Show...
//         value;
//       - MarkDataPoints on spline curves: the drawn spline holds its
//         samples, not the points (line, area, stick and step graphs are
//         marked);
//       - MaxDataPrecision: axis numbers take the decimals their step needs,
//         and a cap below that would print neighbouring numbers alike;
//       - AutoMinMaxPadding, the four margin texts and the cursor-prompt font
//         factor (FontSizeCPCntl): automatic limits are rounded outwards to
//         whole steps, margins follow the text around the plot and the cursor
//         prompt uses the application font.
//   - The customise dialog, the maximised view, the export dialog and the
//     popup menu open only while AllowCustomization (2165), AllowMaximization
//     (2175), AllowExporting (2170) and AllowPopup (2180) allow them (all
//     allowed in a new object).
//   - The real engine reports no hot spots (type 0) and has no scroll bars
//     (minimum 0); its dialogs and printing run through graphUiHooks()
//     (GraphEngineQcp.h) and its file dialogs through plat::services().
//   - Export: Bitmap writes BMP, Jpeg JPEG, Png PNG; Metafile writes PDF for
//     a ".pdf" name and SVG otherwise. The export dialog offers JPEG only
//     while AllowJpegOutput (2928, on in a new object) allows it. Every
//     format has the layout of the PNG of the same size. The SVG picture has
//     the screen's resolution and is cut where the screen cuts it (at the
//     plot area, what is drawn in it; the legend's samples at theirs), as
//     the SVG generator writes no clip paths (ClippingDevice.h); the PDF and
//     printouts draw the picture at 96 pixels per inch, printouts scaled to
//     fill the page's printable area. A name longer than kMaxText or a
//     failed write is refused (false, file untouched).
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>

class QPainter;
class QWidget;

namespace chartengine {

using GraphHandle = int32_t;

// Engine ids. Every graph property has the id of its row in the one property
// table (GraphProperties.def): gid::MainTitle, gid::XData, ... The records and
// notifications that are not properties of the control follow.
namespace gid {
#define PES_PROP(Name, Kind, Type, EngineId, Shape, Notes) constexpr int Name = EngineId;
#include "chart/engine/GraphProperties.def"
#undef PES_PROP
// Records the engine fills for the control to read.
constexpr int HotSpotRecord = 2610, GraphHotSpotRecord = 3023, PointerPosition = 2637,
              CustomGridNumber = 3162, GridNumbers = 3123;
// The custom popup-menu item chosen (menu, submenu), read on NotifyCustomMenu.
constexpr int CustomMenuIndex = 2675, CustomSubmenuIndex = 2676;
// The window that receives notifications; the picture has changed.
constexpr int NotifyWindow = 2915, ImageChanged = 2905;
// Object type of a new engine object, and the create flags the control uses.
constexpr int GraphObjectType = 304;
constexpr int CreateFlagsParentless = 12111, CreateFlagsChild = 100;
// Notification codes the engine sends to its listener.
constexpr int NotifyCursorMoved = 3953, NotifyParamUpdate = 3961, NotifyZoomIn = 3966,
              NotifyZoomOut = 3967, NotifyPreCursorMove = 3973, NotifyCustomizeDlg = 3974,
              NotifyPopupMenu = 3975, NotifyCustomGridNumbers = 3979, NotifyCustomMenu = 3980,
              NotifyPreHScroll = 3981, NotifyPreVScroll = 3982;
} // namespace gid

constexpr int kMaxText = 255;            // characters of one text value
constexpr int kMaxElements = 1 << 20;    // bound of a 1-D index
constexpr int kMaxGridNumberText = 48;   // characters of a custom grid number
constexpr int kMaxDataLabels = 500;      // points of a graph drawn with data labels

// The record the engine fills after each forwarded click.
struct GraphHotSpot {
    int32_t type = 0;      // 0 none, 1 subset, 3 graph, 5 data point, ...
    int32_t first = 0;
    int32_t second = 0;
};

// Where a graph hot spot was hit (type 3).
struct GraphHotSpotXY {
    int32_t axis = 0;
    double x = 0, y = 0;
};

// The custom grid-number exchange; text holds at most kMaxGridNumberText.
struct GraphGridNumber {
    int32_t axisType = 0;
    int32_t axisIndex = 0;
    double number = 0;
    QString text;
};

struct GraphScrollInfo {
    int32_t min = 0, max = 0, pos = 0;
};

// Input forwarded by the control to the engine window.
struct GraphInput {
    enum Kind { LButtonDown, LButtonDblClk, LButtonUp, RButtonDown, MouseMove, KeyDown, KeyUp,
                VScroll, HScroll, MouseWheel };
    Kind kind = MouseMove;
    QPoint pos;            // mouse position in the control's client area
    int modifiers = 0;     // MK_ bits: 0x04 shift, 0x08 control, 0x02 right, 0x10 middle
    int key = 0;           // Qt key code
    int code = 0;          // scroll code (0..8)
    int scrollPos = 0;     // full scroll position
    int delta = 0;         // wheel delta
};

// Receives the engine's notifications (the window set as value 2915).
class GraphListener {
public:
    virtual ~GraphListener() = default;
    // A notification code (gid::Notify...).
    virtual void graphNotify(int code) = 0;
    // The engine asks for a repaint of rect, or of everything when null.
    virtual void graphInvalidate(const QRect* rect) = 0;
    // A scroll notification from the engine window (full position).
    virtual void graphScroll(bool vertical, int code, int pos) = 0;
};

// Image formats of the export operations.
enum class GraphFormat { Metafile, Bitmap, Jpeg, Png, Ole };

class GraphEngine {
public:
    virtual ~GraphEngine() = default;

    // Creates an engine object. typeOrExisting is gid::GraphObjectType for a new
    // parentless object or an existing handle to re-create it as a hidden child
    // of parent, keeping all its values. Returns the handle, 0 on failure.
    virtual GraphHandle create(GraphHandle typeOrExisting, const QRect& rect, QWidget* parent,
                               int flags) = 0;
    virtual void destroy(GraphHandle h) = 0;
    // The window that receives notifications (null: none).
    virtual void setListener(GraphHandle h, GraphListener* listener) = 0;
    // Size of the engine window (the control's client size, at least 50 x 50).
    virtual void resize(GraphHandle h, int width, int height) = 0;

    virtual void setInt(GraphHandle h, int id, int32_t value) = 0;
    virtual int32_t getInt(GraphHandle h, int id) = 0;
    virtual void setDouble(GraphHandle h, int id, double value) = 0;
    virtual double getDouble(GraphHandle h, int id) = 0;
    virtual void setSingle(GraphHandle h, int id, float value) = 0;
    virtual float getSingle(GraphHandle h, int id) = 0;
    virtual void setText(GraphHandle h, int id, const QString& text) = 0;
    virtual QString getText(GraphHandle h, int id) = 0;

    // One element of a 1-D array.
    virtual void setElemInt(GraphHandle h, int id, int i, int32_t value) = 0;
    virtual int32_t getElemInt(GraphHandle h, int id, int i) = 0;
    virtual void setElemDouble(GraphHandle h, int id, int i, double value) = 0;
    virtual double getElemDouble(GraphHandle h, int id, int i) = 0;
    virtual void setElemSingle(GraphHandle h, int id, int i, float value) = 0;
    virtual float getElemSingle(GraphHandle h, int id, int i) = 0;
    virtual void setElemText(GraphHandle h, int id, int i, const QString& text) = 0;
    virtual QString getElemText(GraphHandle h, int id, int i) = 0;

    // One element of a 2-D [subset, point] array.
    virtual void setElem2Single(GraphHandle h, int id, int subset, int point, float value) = 0;
    virtual float getElem2Single(GraphHandle h, int id, int subset, int point) = 0;
    virtual void setElem2Double(GraphHandle h, int id, int subset, int point, double value) = 0;
    virtual double getElem2Double(GraphHandle h, int id, int subset, int point) = 0;
    virtual void setElem2Int(GraphHandle h, int id, int subset, int point, int32_t value) = 0;
    virtual int32_t getElem2Int(GraphHandle h, int id, int subset, int point) = 0;
    virtual void setElem2Text(GraphHandle h, int id, int subset, int point, const QString& t) = 0;
    virtual QString getElem2Text(GraphHandle h, int id, int subset, int point) = 0;

    // Records the control reads after clicks and notifications.
    virtual GraphHotSpot hotSpot(GraphHandle h) = 0;
    virtual GraphHotSpotXY graphHotSpot(GraphHandle h) = 0;
    virtual QPoint pointerPosition(GraphHandle h) = 0;
    virtual GraphGridNumber customGridNumber(GraphHandle h) = 0;
    virtual void setCustomGridNumber(GraphHandle h, const GraphGridNumber& g) = 0;
    virtual GraphScrollInfo scrollInfo(GraphHandle h, bool vertical) = 0;

    // Rebuilds the graph from the values held.
    virtual void reinitialize(GraphHandle h) = 0;
    // Rebuilds the picture at width x height (0, 0: the window size).
    virtual void resetImage(GraphHandle h, int width, int height) = 0;
    virtual void reinitializeCustoms(GraphHandle h) = 0;
    // Back to the state of a new object (all values dropped).
    virtual void reset(GraphHandle h) = 0;
    // Draws the current picture into painter over rect.
    virtual void render(GraphHandle h, QPainter& painter, const QRect& rect) = 0;
    // Pixel (in the control) to data of axis; right/top pick the right y or top x axis.
    virtual QPointF pixelToData(GraphHandle h, int axis, QPoint pixel, bool right, bool top) = 0;
    virtual void forwardInput(GraphHandle h, const GraphInput& input) = 0;
    virtual void undoZoom(GraphHandle h) = 0;

    virtual void customizeDialog(GraphHandle h) = 0;
    virtual void exportDialog(GraphHandle h) = 0;
    virtual void maximize(GraphHandle h) = 0;
    virtual void colorDialog(GraphHandle h) = 0;
    virtual void fontDialog(GraphHandle h) = 0;
    virtual void textExportDialog(GraphHandle h, int kind, const QString& text) = 0;
    // Print dialog; withDialog false prints at once at the given size.
    virtual void printDialog(GraphHandle h, bool withDialog, QSize size) = 0;
    virtual void popupMenu(GraphHandle h, QPoint at) = 0;
    virtual void print(GraphHandle h, int orientation) = 0;
    // Copies the picture to the clipboard; size 0 x 0: the window size.
    virtual bool toClipboard(GraphHandle h, GraphFormat format, QSize size) = 0;
    // Writes the picture to a file; false (file untouched) on failure, with a
    // short reason in error.
    virtual bool toFile(GraphHandle h, GraphFormat format, QSize size, const QString& fileName,
                        QString* error = nullptr) = 0;
};

// A new real engine (QCustomPlot).
std::unique_ptr<GraphEngine> makeGraphEngine();

} // namespace chartengine
