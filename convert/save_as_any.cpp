#include "convert/save_as_any.h"

#include "engine/codec_library.h"
#include "engine/jpeg_decoder.h"
#include "platform/runtime_error.h"

namespace convert {

bool FindEncoderByMime(const QString& mimeType, QUuid& classId) {
    for (const engine::ImageEncoder& encoder : engine::ImageEncoders()) {
        if (encoder.mimeType.compare(mimeType, Qt::CaseInsensitive) == 0) {
            classId = encoder.classId;
            return true;
        }
    }
    return false;
}

engine::Picture LoadBitmapFor(const QString& source, const QString& mimeType, const QString& target,
                              const engine::JpegDecodeOptions& options) {
    QUuid encoder;
    if (!FindEncoderByMime(mimeType, encoder)) {
        return engine::DecodeJpegFile(source, options);
    }
    return engine::LoadImageFor(source, encoder, target, options);
}

bool SaveBitmapAs(const engine::Picture* bitmap, const QString& target, const QString& mimeType) {
    if (bitmap == nullptr || bitmap->isEmpty()) {
        return false;
    }
    QUuid encoder;
    if (!FindEncoderByMime(mimeType, encoder)) {
        using namespace platform::error_number;
        throw platform::RuntimeError(
            kInvalidArgument,
            platform::DescriptionOf(kInvalidArgument) +
                QStringLiteral(": cannot write %1: no encoder for \"%2\"").arg(target, mimeType));
    }
    engine::SaveImage(*bitmap, target, encoder);
    return true;
}

}  // namespace convert
