#include "convert/save_as_any.h"

#include "platform/codec/encoders.h"
#include "platform/codec/jpeg_decoder.h"
#include "platform/runtime_error.h"

namespace convert {

bool FindEncoderByMime(const QString& mimeType, QUuid& classId) {
    for (const platform::codec::ImageEncoder& encoder : platform::codec::ImageEncoders()) {
        if (encoder.mimeType.compare(mimeType, Qt::CaseInsensitive) == 0) {
            classId = encoder.classId;
            return true;
        }
    }
    return false;
}

platform::codec::Picture LoadBitmapFor(const QString& source, const QString& mimeType,
                                       const QString& target,
                                       const platform::codec::JpegDecodeOptions& options) {
    QUuid encoder;
    if (!FindEncoderByMime(mimeType, encoder)) {
        return platform::codec::DecodeJpegFile(source, options);
    }
    return platform::codec::LoadImageFor(source, encoder, target, options);
}

bool SaveBitmapAs(const platform::codec::Picture* bitmap, const QString& target,
                  const QString& mimeType) {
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
    platform::codec::SaveImage(*bitmap, target, encoder);
    return true;
}

}  // namespace convert
