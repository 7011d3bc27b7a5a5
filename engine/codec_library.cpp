/*
 * Describes the one built-in encoder and routes loads and saves by class identifier: the TIFF
 * identifier gets strip-compressed loading and TIFF writing, and any other gets a plain decode or
 * a refused save.
 */
#include "engine/codec_library.h"

#include "engine/jpeg_to_tiff.h"
#include "engine/tiff_encoder.h"
#include "platform/runtime_error.h"

namespace engine {

namespace {

const QUuid kTiffEncoder(QStringLiteral("{6b1f3c2e-58a4-4d0b-9a51-0e7c2f1d4a90}"));

}  // namespace

std::vector<ImageEncoder> ImageEncoders() {
    return {{kTiffEncoder, QStringLiteral("Built-in TIFF Codec"), kTiffMimeType,
             QStringLiteral("*.TIF;*.TIFF")}};
}

Picture LoadImageFor(const QString& path, const QUuid& encoder, const QString& target,
                     const JpegDecodeOptions& options) {
    if (encoder != kTiffEncoder) {
        return DecodeJpegFile(path, options);
    }
    // With no target the strips stay in memory; with one they go into a file begun for it.
    return target.isEmpty() ? DecodeJpegFileToTiffStrips(path, options)
                            : DecodeJpegFileToTiffFile(path, target, options);
}

void SaveImage(const Picture& picture, const QString& target, const QUuid& encoder) {
    // Only the TIFF identifier can save; any other throws an invalid-argument error that names the
    // identifier.
    if (encoder != kTiffEncoder) {
        throw platform::RuntimeError(
            platform::error_number::kInvalidArgument,
            platform::DescriptionOf(platform::error_number::kInvalidArgument) +
                QStringLiteral(": no encoder ") + encoder.toString());
    }
    WriteTiffFile(picture, target);
}

}  // namespace engine
