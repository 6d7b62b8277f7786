// Enumerations of the graph control's properties, one byte wide; their
// values are the ordinals passed to the engine (PlottingMethod,
// PlottingMethodII and TALocation go through value maps, see Pesgvcl.cpp).
#pragma once

#include <cstdint>

// Every enum here is one byte wide. A setter casts the value to uint8_t before mapping it, and a
// getter with no map keeps only the low byte of the engine's integer, so a new enumerator must
// stay at or below 255.
enum eManualScaleControl : uint8_t {
    sgAutoScale = 0, sgManualMin = 1, sgManualMax = 2, sgManualMinAndMax = 3
};
// InitGraph sets sgNo3D for every graph it prepares. With no map note the ordinal is the engine
// value, so 0 is sent for it.
enum eDataShadows : uint8_t {
    sgNo3D = 0, sgWithShadows = 1, sgWithThreeD = 2
};
// InitGraph chooses sgHorzPlusVertZooming (3). The sgUndoZoom action it issues first drops any
// zoom the operator made under this setting.
enum eAllowZooming : uint8_t {
    sgNoZooming = 0, sgHorzZooming = 1, sgVertZooming = 2, sgHorzPlusVertZooming = 3
};
// InitGraph uses sgFloatingXY (5) with mouse cursor control and prompt tracking on, which is why
// the widget enables mouse tracking and forwards every changed mouse position.
enum eCursorMode : uint8_t {
    sgNoCursor = 0, sgVertLine = 1, sgCrossHair = 2, sgInvertedRect = 3, sgFloatingY = 4, sgFloatingXY = 5, sgFloatingXOnly = 6, sgFloatingYOnly = 7
};
// sgXandYValue (3) is the prompt style InitGraph pairs with the floating XY cursor.
enum eCursorPromptStyle : uint8_t {
    sgNoPrompt = 0, sgXValue = 1, sgYValue = 2, sgXandYValue = 3
};
// InitGraph picks sgOneLine (1) for every graph it prepares.
enum eLegendStyle : uint8_t {
    sgTwoLine = 0, sgOneLine = 1, sgInsideAxis = 2, sgTopOfAxis = 3, sgInsideOverlap = 4
};
// sgNoStyle (0) is the quick style InitGraph sets before the desk colour, so the plain desk colour
// it gives is the one shown.
enum eQuickStyle : uint8_t {
    sgNoStyle = 0, sgLightInset = 1, sgLightShadow = 2, sgLightLine = 3, sgLightNoBorder = 4, sgMedInset = 5, sgMedShadow = 6, sgMedLine = 7, sgMedNoBorder = 8, sgDarkInset = 9, sgDarkShadow = 10, sgDarkLine = 11, sgDarkNoBorder = 12
};
enum eViewingStyle : uint8_t {
    sgColor = 0, sgMonochrome = 1, sgMonoPlusSymbols = 2
};
enum eDataPrecision : uint8_t {
    sgNoDecimals = 0, sgOneDecimal = 1, sgTwoDecimals = 2, sgThreeDecimals = 3
};
enum eAllowUserInterface : uint8_t {
    sgNoInterface = 0, sgAllInterface = 1, sgNoKeyboard = 2, sgNoMouse = 3
};
enum eFontSize : uint8_t {
    sgLarge = 0, sgMedium = 1, sgSmall = 2
};
// The sgPrintGraph action passes the DefOrientation property straight from the engine as an
// integer, with no map. This works only because these ordinals are passed to the engine unchanged.
enum eDefOrientation : uint8_t {
    sgDriverDefault = 0, sgLandscape = 1, sgPortrait = 2
};
// Values go out through kPlottingMap in Pesgvcl.cpp, so the ordinal and the engine number usually
// differ. sgSpline (6), which InitGraph uses, is sent as 16, and sgBar (10) is sent as 1. An
// engine number missing from the map reads back as sgLine.
enum ePlottingMethod : uint8_t {
    sgLine = 0, sgPoint = 1, sgStick = 2, sgPointsPlusBFL = 3, sgPointsPlusBFC = 4, sgPointsPlusSpline = 5, sgSpline = 6, sgBubble = 7, sgPointsPlusLine = 8, sgArea = 9, sgBar = 10, sgSpecificPlotMode = 11, sgStep = 12, sgRibbon = 13, sgContourLines = 14, sgContourColors = 15
};
enum eBubbleSize : uint8_t {
    sgSmallBubbles = 0, sgMediumBubbles = 1, sgLargeBubbles = 2
};
enum eSpecificPlotMode : uint8_t {
    sgNormal = 0, sgHighLowBar = 1, sgHighLowLine = 2, sgHighLowClose = 3, sgOpenHighLowClose = 4, sgBoxPlot = 5
};
enum ePointSize : uint8_t {
    sgSmallPoints = 0, sgMediumPoints = 1, sgLargePoints = 2, sgMicroPoints = 3
};
enum eBestFitDegree : uint8_t {
    sgDegree2 = 0, sgDegree3 = 1, sgDegree4 = 2
};
enum eCurveGranularity : uint8_t {
    sgCoarseLines = 0, sgMediumLines = 1, sgFineLines = 2
};
enum eAllowDataLabels : uint8_t {
    sgNoDataLabels = 0, sgDataValues = 1, sgPointLabels = 2, sgDataPointLabels = 3
};
enum eSymbolFrequency : uint8_t {
    sgTwentyFourPercent = 0, sgTwentyTwoPrecent = 1, sgTwentyPercent = 2, sgEighteenPercent = 3, sgSixteenPercent = 4, sgFourteenPercent = 5, sgTwelvePercent = 6, sgTenPercent = 7, sgEightPercent = 8, sgSixPercent = 9
};
enum eDateTimeMode : uint8_t {
    sgNumericXData = 0, sgVBDateTime = 1, sgDelphiDateTime = 2
};
enum eAxisScaleControl : uint8_t {
    sgAuto = 0, sgLinear = 1, sgLog = 2
};
enum eGridLineControl : uint8_t {
    sgYPlusXAxis = 0, sgYAxis = 1, sgXAxis = 2, sgNoGrid = 3
};
enum eVBoundaryTypes : uint8_t {
    sgNone = 0, sgUpper = 1, sgLower = 2, sgUpperPlusLower = 3
};
enum eZoomInterfaceOnly : uint8_t {
    sgNormalZooming = 0, sgRectangleSelector = 1, sgLineSelector = 2
};
enum eHatchType : uint8_t {
    sgHorizontalHatch = 0, sgVerticalHatch = 1, sgFDiagonalHatch = 2, sgBDiagonalHatch = 3, sgCrossHatch = 4, sgDiagonalCrossHatch = 5
};
enum eMinimumPointSize : uint8_t {
    sgNoMPS = 0, sgSmallMPS = 1, sgMediumMPS = 2, sgLargeMPS = 3
};
enum eShowAxis : uint8_t {
    sgGridPlusAxisLabels = 0, sgAxisLabels = 1, sgGridLabels = 2, sgNoLabels = 3, sgAxisLabelsOnly = 4, sgEmpty = 5
};
enum eSpecialScaling : uint8_t {
    sgNoSpecialScaling = 0, sgFinancialScaling = 1
};
enum eGridStyle : uint8_t {
    sgThin = 0, sgThick = 1, sgDot = 2, sgDash = 3, sgPixel = 4
};
enum eShowTickMarks : uint8_t {
    sgTicksInside = 0, sgTicksOutside = 1, sgTicksHide = 2
};
enum eTickStyle : uint8_t {
    sgMatchGridStyle = 0, sgThickTick = 1, sgDotTick = 2, sgDashTick = 3, sgPixelTick = 4, sgThinTick = 5
};
enum eYearMonthDayPrompt : uint8_t {
    sgEnableDateLabel = 0, sgDisableDateLabel = 1
};
enum eTimeLabelType : uint8_t {
    sg12hr_am_pm = 0, sg12hr_no_am_pm = 1, sg24hr = 2
};
enum eDayLabelType : uint8_t {
    sg3CharDay = 0, sg1CharDay = 1, sgNoDay = 2, sgNoDayNumber = 3
};
enum eMonthLabelType : uint8_t {
    sg3CharMonth = 0, sg1CharMonth = 1, sgNoMonth = 2
};
enum eYearLabelType : uint8_t {
    sg4CharYear = 0, sg2CharYear = 1, sgNoYear = 2
};
enum eMultiAxesSeparators : uint8_t {
    sgNoSeparator = 0, sgThinLine = 1, sgMediumLine = 2, sgThickLine = 3, sgThickPlusTicks = 4
};
enum eMultiAxisStyle : uint8_t {
    sgGroupAxes = 0, sgSeparateAxes = 1
};
enum eLegendLocation : uint8_t {
    sgLegendTop = 0, sgLegendBottom = 1, sgLegendLeft = 2, sgLegendRight = 3
};
enum eHideIntersectingText : uint8_t {
    sgShowText = 0, sgHideText = 1, sgPointerTopRight = 2, sgPointerTopLeft = 3, sgPointerBottomLeft = 4, sgPointerBottomRight = 5
};
enum eTextShadows : uint8_t {
    sgShadowNoText = 0, sgShadowBoldText = 1, sgShadowAllText = 2
};
enum eTAHeaderOrientation : uint8_t {
    sgHorzHeader = 0, sg90DegHeader = 1, sg270DegHeader = 2
};
// The desk and inside places, 0 to 15, pass unchanged. sgInsideAxis0 to 5 (16 to 21) go out as 100
// to 105, and sgOutsideAxis0 to 5 (22 to 27) go out as 200 to 205. sgInsideOverlap0 to 5 (28 to
// 33) go out as 0, so for example 18 is sent as 102 and 25 as 203.
enum eTALocation : uint8_t {
    sgTopCenterDesk = 0, sgTopLeftDesk = 1, sgLeftCenterDesk = 2, sgBottomLeftDesk = 3, sgBottomCenterDesk = 4, sgBottomRightDesk = 5, sgRightCenterDesk = 6, sgTopRightDesk = 7, sgInsideTopCenter = 8, sgInsideTopLeft = 9, sgInsideLeftCenter = 10, sgInsideBottomLeft = 11, sgInsideBottomCenter = 12, sgInsideBottomRight = 13, sgInsideRightCenter = 14, sgInsideTopRight = 15, sgInsideAxis0 = 16, sgInsideAxis1 = 17, sgInsideAxis2 = 18, sgInsideAxis3 = 19, sgInsideAxis4 = 20, sgInsideAxis5 = 21, sgOutsideAxis0 = 22, sgOutsideAxis1 = 23, sgOutsideAxis2 = 24, sgOutsideAxis3 = 25, sgOutsideAxis4 = 26, sgOutsideAxis5 = 27, sgInsideOverlap0 = 28, sgInsideOverlap1 = 29, sgInsideOverlap2 = 30, sgInsideOverlap3 = 31, sgInsideOverlap4 = 32, sgInsideOverlap5 = 33
};
enum eTABorders : uint8_t {
    sgDropShadow = 0, sgSingleLine = 1, sgNoBorder = 2, sgInset = 3
};
enum eTAAxisLocation : uint8_t {
    sgTopFullAxis = 0, sgTopLeftAxis = 1, sgTopCenterAxis = 2, sgTopRightAxis = 3, sgBottomFullAxis = 4, sgBottomLeftAxis = 5, sgBottomCenterAxis = 6, sgBottomRightAxis = 7
};
enum eTAJustification : uint8_t {
    sgLeftJustification = 0, sgCenterJustification = 1, sgRightJustification = 2
};
enum eHotSpotSize : uint8_t {
    sgSmallHotSpots = 0, sgMediumHotSpots = 1, sgLargeHotSpots = 2
};
enum eGraphAnnotMoveable : uint8_t {
    sgNotMoveable = 0, sgPointerMoveable = 1
};
enum eCursorPromptLocation : uint8_t {
    sgTopLeft = 0, sgTopRight = 1
};
enum eMenuControl : uint8_t {
    sgHideMenu = 0, sgShowMenu = 1, sgGrayMenu = 2
};
enum eCustomMenu : uint8_t {
    sgShowCustomMenu = 0, sgGrayCustomMenu = 1, sgHideCustomMenu = 2
};
enum eCustomMenuState : uint8_t {
    sgUnchecked = 0, sgChecked = 1
};
enum eCustomMenuLocation : uint8_t {
    sgTopOfMenu = 0, sgAboveSeparator = 1, sgBelowSeparator = 2, sgBottomOfMenu = 3
};
enum eGradientStyle : uint8_t {
    sgNoGradient = 0, sgVerticalGradient = 1, sgHorizontalGradient = 2
};
enum eBitmapStyle : uint8_t {
    sgNoBmp = 0, sgStretchBlt = 1, sgTiledBlt = 2, sgBitBltTopLeft = 3, sgBitBltTopCenter = 4, sgBitBltTopRight = 5, sgBitBltBottomLeft = 6, sgBitBltBottomCenter = 7, sgBitBltBottomRight = 8, sgBitBltCenter = 9
};
enum eExportTypeDef : uint8_t {
    sgExportMetafile = 0, sgExportBmp = 1, sgExportJpeg = 2, sgExportPng = 3, sgExportText = 4
};
enum eExportDestDef : uint8_t {
    sgExportToClipboard = 0, sgExportToFile = 1, sgExportToPrinter = 2
};
enum eExportSizeDef : uint8_t {
    sgExportNoSizeOrPixels = 0, sgExportMillimeters = 1, sgExportInches = 2, sgExportPoints = 3
};
enum ePrintStyleControl : uint8_t {
    sgNoPrintStyleControl = 0, sgPrintCurrentStyle = 1, sgPrintDefaultMono = 2
};
enum eZoomStyle : uint8_t {
    sgFramed = 0, sgRO2NOT = 1
};
enum eMouseWheelFunction : uint8_t {
    sgMouseWheelVertScroll = 0, sgMouseWheelHorzScroll = 1, sgMouseWheelDisabled = 2
};
// The second plotting method (subsets on the right y axis); the engine values
// are those of ePlottingMethod's map.
enum ePlottingMethodII : uint8_t {
    // For example, sgSpline2 (5) is sent as 16, the same engine value as sgSpline, and sgStep2 (7)
    // is sent as 21. An unmapped engine number reads back as sgLine2.
    sgLine2 = 0, sgPoint2 = 1, sgPointsPlusBFL2 = 2, sgPointsPlusBFC2 = 3, sgPointsPlusSpline2 = 4,
    sgSpline2 = 5, sgPointsPlusLine2 = 6, sgStep2 = 7, sgRibbon2 = 8
};
