// libFuzzer target over the picture loader and the TIFF writer, in memory.
#include "platform/codec/jpeg_decoder.h"
#include "platform/codec/jpeg_metadata.h"
#include "platform/codec/tiff_encoder.h"
#include "platform/runtime_error.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)platform::codec::ReadExifFacts(bytes);
    platform::codec::JpegDecodeOptions options;
    options.maxPixelBytes = std::size_t{64} << 20;  // keep each run small
    options.maxLibjpegMemory = 256L << 20;
    try {
        const platform::codec::Picture picture = platform::codec::DecodeJpeg(bytes, options);
        const platform::codec::Picture back =
            platform::codec::DecodeTiff(platform::codec::EncodeTiff(picture));
        if (back.pixels != picture.pixels || back.iccProfile != picture.iccProfile) {
            __builtin_trap();  // the TIFF must hold exactly what was decoded
        }
    } catch (const platform::RuntimeError&) {
        // a clear refusal is the expected answer to bad input
    }
    return 0;
}
