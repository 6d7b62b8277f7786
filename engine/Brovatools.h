// Texts shared by the engine and the main window.
#pragma once

#include <QString>

// The ten loop shapes in comma-text form; list index = LoopType - 1.
extern const QString LoopShapeTexts;
// Name of the sounding file, appended to a sounding folder.
extern const QString BinConfigFileName;
// Base name of the text result files (".inp", ".in2", ".0" + moment number),
// appended to a sounding folder.
extern const QString DataDirName;
