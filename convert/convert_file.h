#pragma once

#include <QString>

namespace convert {

// The only output format: the encoder's MIME type.
inline const QString kTiffMime = QStringLiteral("image/tiff");

// Where a source's TIFF goes in a destination folder: the folder, "/", the
// source's name without its extension, then ".tiff". Doubled separators are
// left for app::CollapseBackslashes, which the run applies as a step of its own.
QString OutputPathFor(const QString& source, const QString& destinationFolder);

// Decodes the source and writes its TIFF to the target, the way the run does
// for one item. Throws platform::RuntimeError naming the file and the reason.
void ConvertFile(const QString& source, const QString& target);

}  // namespace convert
