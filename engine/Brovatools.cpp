/*
 * Defines the shared loop-shape list and the sounding file and folder names that the header
 * declares.
 */
#include "engine/Brovatools.h"

const QString LoopShapeTexts = QStringLiteral(
    "Circular,Square,\"Eight circular\",\"Eight square\",\"Long eight circular\",\"Long eight square\","
    "\"Multi-eight square\",\"Virtual eight\",\"Virtual square eight\",Other");
// The leading backslash lets a sounding folder path take these names directly, without an added
// separator.
const QString BinConfigFileName = QStringLiteral("\\BrovaBin.Mrs");
const QString DataDirName = QStringLiteral("\\BrovaData");
