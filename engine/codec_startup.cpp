#include "engine/codec_startup.h"

#include "engine/jpeg_decoder.h"
#include "engine/jpeg_encoder.h"
#include "engine/jpeg_to_tiff.h"
#include "engine/metadata_writer.h"
#include "engine/tiff_decoder.h"
#include "engine/tiff_encoder.h"

#include <exception>

#include <malloc.h>

namespace engine {

namespace {

Picture TestCard() {
    Picture card;
    card.width = 16;
    card.height = 8;
    card.channels = 3;
    card.model = ColourModel::Rgb;
    card.pixels.resize(card.rowBytes() * 8);
    for (int y = 0; y < card.height; ++y) {
        for (int x = 0; x < card.width; ++x) {
            auto* p = card.pixels.data() + y * card.rowBytes() + x * 3;
            p[0] = static_cast<std::uint8_t>(x * 16);
            p[1] = static_cast<std::uint8_t>(y * 32);
            p[2] = static_cast<std::uint8_t>(255 - x * 8);
        }
    }
    return card;
}

}  // namespace

bool CodecRoundTripWorks() {
    try {
        const std::vector<std::uint8_t> jpeg = EncodeJpeg(TestCard(), 90);
        const Picture decoded = DecodeJpeg(jpeg);
        // The way a conversion goes: compressed strip by strip while decoding.
        const Picture back = DecodeTiff(EncodeTiff(DecodeJpegToTiffStrips(jpeg)));
        return back.width == decoded.width && back.height == decoded.height &&
               back.channels == decoded.channels && back.pixels == decoded.pixels;
    } catch (const std::exception&) {
        return false;
    }
}

void ReusePictureMemoryBetweenFiles() {
    // Fresh memory costs a page fault per page, which adds up to a fifth of a
    // conversion's time: the heap keeps what one file freed for the next.
    // Fixed thresholds also stop glibc from moving them after each large free.
    // One arena, since the helper threads come and go with each file and each
    // would otherwise keep free memory of its own. Blocks beyond 32 MB (a
    // large progressive picture's coefficients of one colour) still come from
    // and go back to the system: kept in the heap, they left holes that the
    // next pictures' smaller blocks did not fill, and the peak grew from run
    // to run by up to a fifth.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_ARENA_MAX, 1);
}

bool LibraryCodecStartup::start() {
    ReusePictureMemoryBetweenFiles();
    PrepareMetadataWriting();
    started_ = CodecRoundTripWorks();
    return started_;
}

void LibraryCodecStartup::shutdown() {
    started_ = false;
}

}  // namespace engine
