// libFuzzer target over the picture loader and the TIFF writer, in memory,
// decoded whole and strip by strip.
#include "engine/jpeg_decoder.h"
#include "engine/jpeg_metadata.h"
#include "engine/jpeg_to_tiff.h"
#include "engine/tiff_decoder.h"
#include "engine/tiff_encoder.h"
#include "platform/runtime_error.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)engine::ReadExifFacts(bytes);
    engine::JpegDecodeOptions options;
    options.maxPixelBytes = std::size_t{64} << 20;  // keep each run small
    options.maxLibjpegMemory = 256L << 20;
    try {
        const engine::Picture picture = engine::DecodeJpeg(bytes, options);
        const engine::Picture back = engine::DecodeTiff(engine::EncodeTiff(picture));
        if (back.pixels != picture.pixels || back.iccProfile != picture.iccProfile) {
            __builtin_trap();  // the TIFF must hold exactly what was decoded
        }
        // Compressed strip by strip while decoding, by two threads: the same TIFF.
        const engine::Picture strips = engine::DecodeJpegToTiffStrips(bytes, options, 1);
        if (engine::EncodeTiff(strips) != engine::EncodeTiff(picture)) {
            __builtin_trap();
        }
    } catch (const platform::RuntimeError&) {
        // a clear refusal is the expected answer to bad input
    }
    return 0;
}
