#pragma once

#include "engine/jpeg_decoder.h"
#include "engine/picture.h"

#include <QString>
#include <QUuid>

namespace convert {

// Looks the MIME type up in the codec library's encoder list, ignoring case;
// the first match wins. The class identifier is written only when one is found.
bool FindEncoderByMime(const QString& mimeType, QUuid& classId);

// Loads the source ready to be saved with the encoder of the MIME type, which
// may do part of its work while the source is decoded, into a file begun for
// the target when one is given; without such an encoder the source is simply
// decoded. Nothing is put at the target before the picture is saved. Throws
// platform::RuntimeError naming the source and the reason.
engine::Picture LoadBitmapFor(const QString& source, const QString& mimeType,
                              const QString& target = {},
                              const engine::JpegDecodeOptions& options = {});

// Writes the picture to the target with the encoder of the MIME type. An empty
// picture writes nothing and gives false without a lookup. A missing encoder or
// a write that fails throws platform::RuntimeError naming the target and the
// reason, so that the caller's report tells the user; true means written.
bool SaveBitmapAs(const engine::Picture* bitmap, const QString& target, const QString& mimeType);

}  // namespace convert
