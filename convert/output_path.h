#pragma once

#include "engine/codec_library.h"

#include <QString>

namespace convert {

// The only output format.
inline const QString& kTiffMime = engine::kTiffMimeType;

// Where a source's TIFF goes in a destination folder: the folder, "/", the
// source's name without its extension, then ".tiff". Doubled separators are
// left for app::CollapseBackslashes, which the run applies as a step of its own.
QString OutputPathFor(const QString& source, const QString& destinationFolder);

}  // namespace convert
