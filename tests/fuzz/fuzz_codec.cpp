// libFuzzer target over the picture loader and the TIFF writer, in memory,
// decoded whole and strip by strip.
#include "platform/codec/jpeg_decoder.h"
#include "platform/codec/jpeg_metadata.h"
#include "platform/codec/jpeg_to_tiff.h"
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
        // Compressed strip by strip while decoding, by two threads: the same TIFF.
        const platform::codec::Picture strips =
            platform::codec::DecodeJpegToTiffStrips(bytes, options, 1);
        if (platform::codec::EncodeTiff(strips) != platform::codec::EncodeTiff(picture)) {
            __builtin_trap();
        }
    } catch (const platform::RuntimeError&) {
        // a clear refusal is the expected answer to bad input
    }
    return 0;
}
