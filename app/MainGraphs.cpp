/*
 * Fills in the starting properties of the main window's three graph controls from one GraphLook
 * table per graph. ApplyMainWindowGraphSettings writes the properties shared by all graphs as
 * literals, and takes the ones that differ from the look that lookOf picks. Each property is one
 * setter call on the control, and Loaded() comes after all of them. SetupMainWindowGraphs applies
 * the three looks in turn.
 */
#include "app/MainGraphs.h"

#include <QString>

#include "chart/Pesgvcl.h"

namespace {

// The values in which the three graphs differ.
struct GraphLook {
    // The three tables below fill these fields purely by position, so inserting, removing or
    // reordering a field shifts every later value in all of them; keep this order in step with the
    // initialisers.
    TColor foreColor;
    // Converted with text(), so it is read as Latin-1; the main and system looks use a single
    // space.
    const char* subTitle;
    int subsets;
    eDataPrecision dataPrecision;
    const char* xLabel;
    const char* yLabel;
    ePlottingMethod plotting;
    bool noScrollingSubsetControl;
    // Written to the manual Y and X limits; in every look the right-Y range (minRY, maxRY) repeats
    // this Y range and the top-X range (minTX, maxTX) repeats this X range.
    double minY, maxY, minX, maxX;
    const char* ryLabel;
    double minRY, maxRY;
    bool allowBestFitCurve;
    bool negativeFromXAxis;
    ePointSize pointSize;
    eCurveGranularity granularity;
    eAllowDataLabels dataLabels;
    // Tick and grid-line steps for the X, Y and right-Y axes, in pairs; the top-X axis gets 0 for
    // both in every graph.
    double xTick, xLine, yTick, yLine, ryTick, ryLine;
    bool setNullDataValueX;   // MomentGraph keeps the engine's own value
    eAllowZooming zooming;
    eCursorMode cursor;
    bool showAnnotations;
    bool showGraphAnnotations;
    int axesAnnotationTextSize;
    ePlottingMethodII plottingII;
    double minTX, maxTX;
    // Only the global font-size control varies; the seven other font-size controls are fixed at
    // 1.0 for every graph.
    float fontSizeGlobal;
    eMultiAxesSeparators separators;
    bool allowJpeg;
    bool nullDataGaps;
    // 10 on the main and moment graphs, 0 on the system graph.
    int autoMinMaxPadding;
    int maxDataPrecision;
    bool allowSubsetsPage;
    eMinimumPointSize minimumPointSize;
    bool fixedFonts;
    eShowTickMarks tickY, tickRY, tickX, tickTX;
    bool showLegend;
    // Kept as text because SetRightMargin takes a QString; only kMomentLook sets one ("5").
    const char* rightMargin;   // null: not set
};

// Y range 88..112 (100 ± 12) and X range 8.8..11.2 (10 ± 1.2); all four tick-mark kinds are
// hidden, and this is the only look with annotations shown and thick multi-axis separators.
const GraphLook kMainLook = {
    14933984, " ", 1, sgOneDecimal, "X Axis", "Y Axis #1", sgSpline, true,
    88, 112, 8.8, 11.2, "Right Y Axis #1", 88, 112, false, false,
    sgSmallPoints, sgFineLines, sgNoDataLabels,
    0.05, 0.2, 0.5, 2, 1, 1, true,
    sgHorzPlusVertZooming, sgFloatingXY, true, true, 150, sgLine2, 8.8, 11.2, 1.0f,
    sgThickPlusTicks, true, false, 10, 2, true, sgNoMPS, true,
    sgTicksHide, sgTicksHide, sgTicksHide, sgTicksHide, true, nullptr,
};

// The only look with two subsets, no zooming, no cursor, no legend, a best-fit curve allowed,
// null-data gaps on and non-fixed fonts; it skips SetNullDataValueX, and its foreColor equals the
// desk colour every graph gets.
const GraphLook kMomentLook = {
    15790320, "Sounding", 2, sgNoDecimals, "<Q> A.ms", "<E0> nV", sgPointsPlusSpline, true,
    95, 155, 8.5, 26.5, "<T2> ms", 95, 155, true, false,
    sgMediumPoints, sgMediumLines, sgNoDataLabels,
    1, 5, 5, 10, 2, 10, false,
    sgNoZooming, sgNoCursor, false, false, 75, sgLine2, 8.5, 26.5, 2.5f,
    sgNoSeparator, false, true, 10, 1, false, sgSmallMPS, false,
    sgTicksHide, sgTicksHide, sgTicksHide, sgTicksHide, false, "5",
};

// Differs from kMainLook in a narrower range (90..110 and 9..11), a right-Y tick step of 0.2,
// data-value labels, tick marks drawn (outside on Y and X, inside on right Y and top X), no
// padding, three decimals at most and no subsets page.
const GraphLook kSystemLook = {
    14933984, " ", 1, sgOneDecimal, "X Axis", "Y Axis #1", sgSpline, false,
    90, 110, 9, 11, "Right Y Axis #1", 90, 110, false, true,
    sgSmallPoints, sgFineLines, sgDataValues,
    0.05, 0.2, 0.5, 2, 0.2, 1, true,
    sgHorzPlusVertZooming, sgFloatingXY, false, false, 150, sgPointsPlusSpline2, 9, 11, 1.0f,
    sgNoSeparator, true, false, 0, 3, false, sgNoMPS, true,
    sgTicksOutside, sgTicksInside, sgTicksOutside, sgTicksInside, true, nullptr,
};

// Main and any value outside the enum both end at kMainLook; listing Main in the switch with no
// default keeps the switch exhaustive over the enum.
const GraphLook& lookOf(MainWindowGraph which) {
    switch (which) {
        case MainWindowGraph::Moment: return kMomentLook;
        case MainWindowGraph::System: return kSystemLook;
        case MainWindowGraph::Main: break;
    }
    return kMainLook;
}

// Byte-for-byte Latin-1 conversion of the table strings, such as "<Q> A.ms" and "<E0> nV".
QString text(const char* s) { return QString::fromLatin1(s); }

} // namespace

void ApplyMainWindowGraphSettings(PESGraph* graph, MainWindowGraph which) {
    // A null control returns before lookOf is consulted, so nothing is touched.
    if (!graph) return;
    PESGraph& g = *graph;
    // Every line below writes the same value for all three graphs unless it reads from l.
    const GraphLook& l = lookOf(which);

    // Appearance and titles.
    g.SetMainTitle(QStringLiteral(" "));
    g.SetSubTitle(text(l.subTitle));
    g.SetViewingStyle(sgColor);
    g.SetPrepareImages(true);
    g.SetGraphForeColor(l.foreColor);
    g.SetGraphBackColor(clWhite);
    g.SetTextColor(clTeal);
    g.SetShadowColor(clGray);
    // The same value as kMomentLook's foreColor, so the moment graph's plot area matches the desk
    // around it.
    g.SetDeskColor(15790320);
    g.SetDataPrecision(l.dataPrecision);
    g.SetMaxDataPrecision(l.maxDataPrecision);
    g.SetFontSize(sgSmall);
    g.SetMainTitleFont(QStringLiteral("Times New Roman"));
    g.SetMainTitleBold(true);
    g.SetMainTitleItalic(false);
    g.SetMainTitleUnderline(false);
    g.SetSubTitleFont(QStringLiteral("Times New Roman"));
    g.SetSubTitleBold(true);
    g.SetSubTitleItalic(false);
    g.SetSubTitleUnderline(false);
    g.SetLabelFont(QStringLiteral("Arial"));
    g.SetLabelBold(false);
    g.SetLabelItalic(false);
    g.SetLabelUnderline(false);
    g.SetFixedFonts(l.fixedFonts);
    g.SetFontSizeGlobalCntl(l.fontSizeGlobal);
    g.SetFontSizeTitleCntl(1.0f);
    g.SetFontSizeLegendCntl(1.0f);
    g.SetFontSizeMSCntl(1.0f);
    g.SetFontSizeMBCntl(1.0f);
    g.SetFontSizeGNCntl(1.0f);
    g.SetFontSizeCPCntl(1.0f);
    g.SetFontSizeALCntl(1.0f);
    g.SetMonoWithSymbols(false);
    g.SetQuickStyle(sgNoStyle);
    g.SetDataShadows(sgNo3D);
    g.SetBorderTypes(sgDropShadow);
    g.SetBitmapGradientMode(false);
    g.SetDeskGradientStart(clWhite);
    g.SetDeskGradientEnd(clWhite);
    g.SetDeskGradientStyle(sgNoGradient);
    g.SetDeskBmpStyle(sgNoBmp);
    g.SetGraphGradientStart(clWhite);
    g.SetGraphGradientEnd(clWhite);
    g.SetGraphGradientStyle(sgNoGradient);
    g.SetGraphBmpStyle(sgNoBmp);
    g.SetHatchBackColor(clWhite);
    g.SetBarBorderColor(clBlack);
    g.SetBoxPlotColor(clBlack);
    // A null rightMargin leaves the control's own margin as it is; the main and system graphs
    // never call this.
    if (l.rightMargin) g.SetRightMargin(text(l.rightMargin));

    // User interface and dialogs.
    g.SetAllowUserInterface(sgAllInterface);
    g.SetAllowPopup(false);
    g.SetAllowCustomization(true);
    g.SetAllowExporting(true);
    g.SetAllowMaximization(false);
    g.SetAllowPlotCustomization(true);
    g.SetAllowAnnotationControl(true);
    g.SetAllowSubsetsPage(l.allowSubsetsPage);
    g.SetAllowAxisPage(true);
    g.SetAllowPage1(true);
    g.SetAllowPage2(true);
    g.SetAllowFontPage(true);
    g.SetAllowColorPage(true);
    g.SetAllowStylePage(true);
    g.SetThreeDDialogs(true);
    g.SetModalDialogs(true);
    g.SetModelessOnTop(false);
    g.SetModelessAutoClose(false);
    g.SetNoCustomParms(false);
    g.SetFocalRect(true);
    g.SetNoHelp(false);
    g.SetHelpFileName(QString());
    g.SetHourGlassThreshold(1000);

    // Export and printing.
    g.SetDefOrientation(sgLandscape);
    g.SetAllowOleExport(false);
    g.SetAllowJpegOutput(l.allowJpeg);
    g.SetNoRandomPointsToExport(false);
    g.SetPngIsTransparent(false);
    g.SetPngTransparentColor(clWhite);
    g.SetPngIsInterlaced(false);
    g.SetPrintStyleControl(sgPrintCurrentStyle);
    g.SetImageAdjustLeft(0);
    g.SetImageAdjustRight(0);
    g.SetImageAdjustTop(0);
    g.SetImageAdjustBottom(0);

    // Data and plotting styles.
    g.SetSubsets(l.subsets);
    // Each graph starts with 10 points per subset; GraphControlSink::HideFrom reads this count
    // back through GetPoints and blanks up to it, e.g. points 7..9 for first = 7.
    g.SetPoints(10);
    g.SetScrollingSubsets(0);
    g.SetNoScrollingSubsetControl(l.noScrollingSubsetControl);
    g.SetPlottingMethod(l.plotting);
    g.SetPlottingMethodII(l.plottingII);
    g.SetSpecificPlotMode(sgNormal);
    g.SetSpecificPlotModeColor(false);
    g.SetAllowLine(true);
    g.SetAllowPoint(true);
    g.SetAllowStick(true);
    g.SetAllowBar(true);
    g.SetAllowArea(true);
    g.SetAllowSpline(true);
    g.SetAllowBubble(false);
    g.SetAllowBestFitLine(true);
    g.SetAllowBestFitCurve(l.allowBestFitCurve);
    g.SetAllowPointsPlusLine(true);
    g.SetAllowPointsPlusSpline(true);
    g.SetAllowStep(false);
    g.SetAllowRibbon(false);
    g.SetAllowContourLines(false);
    g.SetAllowContourColors(false);
    g.SetBubbleSize(sgMediumBubbles);
    g.SetBestFitDegree(sgDegree2);
    g.SetBestFitFix(false);
    g.SetPointSize(l.pointSize);
    g.SetMinimumPointSize(l.minimumPointSize);
    g.SetCurveGranularity(l.granularity);
    g.SetAllowDataLabels(l.dataLabels);
    g.SetGraphDataLabels(false);
    g.SetMarkDataPoints(false);
    g.SetSymbolFrequency(sgTenPercent);
    g.SetNegativeFromXAxis(l.negativeFromXAxis);
    // -1 on the main and system graphs; the moment graph leaves this property alone.
    if (l.setNullDataValueX) g.SetNullDataValueX(-1);
    g.SetNullDataGaps(l.nullDataGaps);
    g.SetLineGapThreshold(0);
    g.SetNoHiddenLinesInArea(false);
    g.SetThreeDThreshold(0);
    g.SetLogicalLimit(0);
    g.SetSimpleLineLegend(false);
    g.SetSimplePointLegend(false);
    g.SetShowLegend(l.showLegend);
    g.SetLegendLocation(sgLegendTop);

    // Axes and scales.
    g.SetXAxisLabel(text(l.xLabel));
    g.SetYAxisLabel(text(l.yLabel));
    g.SetRYAxisLabel(text(l.ryLabel));
    g.SetTXAxisLabel(QString());
    g.SetXAxisScaleControl(sgLinear);
    g.SetYAxisScaleControl(sgLinear);
    g.SetRYAxisScaleControl(sgLinear);
    g.SetTXAxisScaleControl(sgLinear);
    // Every axis is left on sgAutoScale, while the manual limits below are still stored.
    g.SetManualScaleControlY(sgAutoScale);
    g.SetManualScaleControlX(sgAutoScale);
    g.SetManualScaleControlRY(sgAutoScale);
    g.SetManualScaleControlTX(sgAutoScale);
    g.SetManualScaleControlZ(sgAutoScale);
    // GraphControlSink::ManualMinY and ManualMaxY later read these back, e.g. 88 and 112 on the
    // main graph until something changes them.
    g.SetManualMinY(l.minY);
    g.SetManualMaxY(l.maxY);
    g.SetManualMinX(l.minX);
    g.SetManualMaxX(l.maxX);
    g.SetManualMinRY(l.minRY);
    g.SetManualMaxRY(l.maxRY);
    g.SetManualMinTX(l.minTX);
    g.SetManualMaxTX(l.maxTX);
    g.SetManualMaxZ(0);
    g.SetManualXAxisTicknLine(false);
    g.SetManualXAxisTick(l.xTick);
    g.SetManualXAxisLine(l.xLine);
    g.SetManualYAxisTicknLine(false);
    g.SetManualYAxisTick(l.yTick);
    g.SetManualYAxisLine(l.yLine);
    g.SetManualRYAxisTicknLine(false);
    g.SetManualRYAxisTick(l.ryTick);
    g.SetManualRYAxisLine(l.ryLine);
    g.SetManualTXAxisTicknLine(false);
    g.SetManualTXAxisTick(0);
    g.SetManualTXAxisLine(0);
    g.SetAutoMinMaxPadding(l.autoMinMaxPadding);
    g.SetForceRightYAxis(false);
    g.SetForceTopXAxis(false);
    g.SetXAxisOnTop(false);
    g.SetYAxisOnRight(false);
    g.SetInvertedYAxis(false);
    g.SetInvertedRYAxis(false);
    g.SetInvertedXAxis(false);
    g.SetInvertedTXAxis(false);
    g.SetYAxisColor(clBlack);
    g.SetRYAxisColor(clBlack);
    g.SetXAxisColor(clBlack);
    g.SetTXAxisColor(clBlack);
    g.SetShowXAxis(sgGridPlusAxisLabels);
    g.SetShowYAxis(sgGridPlusAxisLabels);
    g.SetShowRYAxis(sgGridPlusAxisLabels);
    g.SetShowTXAxis(sgGridPlusAxisLabels);
    // Hidden on the main and moment graphs; drawn only on the system graph.
    g.SetShowTickMarkY(l.tickY);
    g.SetShowTickMarkRY(l.tickRY);
    g.SetShowTickMarkX(l.tickX);
    g.SetShowTickMarkTX(l.tickTX);
    g.SetYAxisLongTicks(false);
    g.SetRYAxisLongTicks(false);
    g.SetXAxisLongTicks(false);
    g.SetTXAxisLongTicks(false);
    g.SetTickStyle(sgMatchGridStyle);
    g.SetTickColor(clBlack);
    g.SetXAxisVertNumbering(false);
    g.SetVertOrient90Degrees(false);
    g.SetLogScaleExpLabels(false);
    g.SetLogTickThreshold(0);
    g.SetSpecialScalingY(sgNoSpecialScaling);
    g.SetSpecialScalingRY(sgNoSpecialScaling);
    g.SetSpecialDateTimeMode(false);
    g.SetMultiAxesSeparators(l.separators);
    g.SetContourLineLabelDensity(0);

    // Grid and bounds.
    g.SetGridLineControl(sgYPlusXAxis);
    g.SetGridStyle(sgDot);
    g.SetGridInFront(false);
    g.SetNoGridLineMultiples(false);
    g.SetVBoundaryTypes(sgNone);
    g.SetUpperBoundText(QString());
    g.SetLowerBoundText(QString());

    // Annotations.
    g.SetShowAnnotations(l.showAnnotations);
    g.SetShowGraphAnnotations(l.showGraphAnnotations);
    g.SetShowXAxisAnnotations(true);
    g.SetShowYAxisAnnotations(true);
    g.SetShowHorzLineAnnotations(true);
    g.SetShowVertLineAnnotations(true);
    g.SetAnnotationsInFront(true);
    g.SetGraphAnnotationTextSize(100);
    // 150 on the main and system graphs, 75 on the moment graph; graph and line annotation sizes
    // stay at 100.
    g.SetAxesAnnotationTextSize(l.axesAnnotationTextSize);
    g.SetLineAnnotationTextSize(100);

    // Hot spots, cursor and zoom.
    g.SetAllowSubsetHotSpots(false);
    g.SetAllowGraphHotSpots(false);
    g.SetAllowDataHotSpots(false);
    g.SetAllowGraphAnnotHotSpots(false);
    g.SetAllowXAxisAnnotHotSpots(false);
    g.SetAllowYAxisAnnotHotSpots(false);
    g.SetAllowHorzLineAnnotHotSpots(false);
    g.SetAllowVertLineAnnotHotSpots(false);
    g.SetAllowTitleHotSpots(false);
    g.SetAllowSubTitleHotSpots(false);
    g.SetAllowBottomTitleHotSpots(false);
    g.SetAllowAxisLabelHotSpots(false);
    g.SetAllowAxisHotSpots(false);
    g.SetAllowGridNumberHotSpotsY(false);
    g.SetAllowGridNumberHotSpotsX(false);
    g.SetDataHotSpotLimit(1000);
    g.SetHotSpotSize(sgMediumHotSpots);
    g.SetAllowCoordPrompting(true);
    // sgFloatingXY with horizontal-plus-vertical zooming on the main and system graphs; the moment
    // graph gets neither a cursor nor zooming.
    g.SetCursorMode(l.cursor);
    g.SetCursorPromptStyle(sgNoPrompt);
    g.SetCursorPromptTracking(false);
    g.SetCursorPageAmount(10);
    g.SetMouseCursorControl(true);
    g.SetAllowZooming(l.zooming);
    g.SetZoomStyle(sgFramed);
    g.SetZoomInterfaceOnly(sgNormalZooming);
    g.SetScrollingHorzZoom(false);
    g.SetScrollingVertZoom(false);
    g.SetZoomMaxRY(0);

    // Keep this as the last call: the header states that every property is set before the graph is
    // re-initialised and its picture reset.
    g.Loaded();
}

// Each pointer is checked on its own, so a null control is skipped without stopping the other two.
void SetupMainWindowGraphs(PESGraph* mainGraph, PESGraph* momentGraph, PESGraph* systemGraph) {
    ApplyMainWindowGraphSettings(mainGraph, MainWindowGraph::Main);
    ApplyMainWindowGraphSettings(momentGraph, MainWindowGraph::Moment);
    ApplyMainWindowGraphSettings(systemGraph, MainWindowGraph::System);
}
