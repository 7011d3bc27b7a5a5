#pragma once

#include "engine/jpeg_decoder.h"
#include "engine/picture.h"

#include <QString>
#include <QUuid>

#include <vector>

namespace engine {

// The only output format: the TIFF encoder's MIME type.
inline const QString kTiffMimeType = QStringLiteral("image/tiff");

// One encoder of the codec library, as its encoder list describes it.
struct ImageEncoder {
    QUuid classId;
    QString codecName;
    QString mimeType;
    QString extensions;
};

// The codec library's encoders, in the library's order; made anew on each call.
std::vector<ImageEncoder> ImageEncoders();

// Loads the JPEG file ready for that encoder: for the TIFF encoder its pixels
// are compressed as they are decoded, on every core, and written into the file
// begun for the target, when there is one that can be written; for any other
// encoder it is decoded. Throws platform::RuntimeError naming the file and the
// reason.
Picture LoadImageFor(const QString& path, const QUuid& encoder, const QString& target = {},
                     const JpegDecodeOptions& options = {});

// Writes the picture with the encoder of that class identifier. Throws
// platform::RuntimeError naming the target and the reason.
void SaveImage(const Picture& picture, const QString& target, const QUuid& encoder);

}  // namespace engine
