// Whole-file reads and atomic whole-file writes. Files are built in memory
// and replaced in one step (temporary file, then rename), so a crash or a full
// disk never leaves a half-written sounding or settings file behind.
#pragma once

#include <QByteArray>
#include <QString>

namespace plat {

// Writes data to path through a temporary file in the same folder and renames
// it over path. Returns false (and leaves any older file intact) on failure;
// error, when given, receives a short reason.
bool writeFileAtomic(const QString& path, const QByteArray& data, QString* error = nullptr);

// Reads a whole file; false when it cannot be opened or read.
bool readWholeFile(const QString& path, QByteArray& data, QString* error = nullptr);

// Joins a folder and a name that may begin with a backslash or a slash
// ("\BrovaBin.Mrs"), giving a path with "/" separators.
QString joinPath(const QString& folder, const QString& name);

} // namespace plat
