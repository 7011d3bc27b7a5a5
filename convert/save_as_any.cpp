/*
 * Passes the encoder lookup, the load and the save straight to the engine's conversion functions
 * under the convert namespace's names.
 */
#include "convert/save_as_any.h"

#include "engine/conversion.h"

namespace convert {

bool FindEncoderByMime(const QString& mimeType, QUuid& classId) {
    const std::optional<QUuid> encoder = engine::EncoderOfMime(mimeType);
    if (encoder) {
        // Left untouched when nothing matches, so the caller's value survives a false return.
        classId = *encoder;
    }
    return encoder.has_value();
}

engine::Picture LoadBitmapFor(const QString& source, const QString& mimeType, const QString& target,
                              const engine::JpegDecodeOptions& options) {
    return engine::LoadPictureFor(source, mimeType, target, options);
}

bool SaveBitmapAs(const engine::Picture* bitmap, const QString& target, const QString& mimeType) {
    return engine::SavePicture(bitmap, target, mimeType);
}

}  // namespace convert
