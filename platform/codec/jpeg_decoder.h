#pragma once

#include "platform/codec/picture.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::codec {

struct JpegDecodeOptions {
    // Pictures whose decoded samples would need more bytes are refused before
    // any pixel memory is spent.
    std::size_t maxPixelBytes = std::size_t{3} << 30;
};

// Decodes a JPEG held in memory with libjpeg-turbo's default settings.
// Throws platform::RuntimeError (invalid picture) naming the reason.
Picture DecodeJpeg(std::span<const std::uint8_t> data, const JpegDecodeOptions& options = {});

// Compresses a picture into a baseline JPEG in memory (quality 0 to 100).
std::vector<std::uint8_t> EncodeJpeg(const Picture& picture, int quality);

}  // namespace platform::codec
