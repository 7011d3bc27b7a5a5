#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine {

// Replaces each sample of every row by its difference from the same sample of
// the pixel before it (TIFF's horizontal predictor, 8 bits, contiguous
// samples). The rows must be whole: rows.size() a multiple of width x samples.
void ApplyHorizontalPredictor(std::span<std::uint8_t> rows, std::uint32_t width, int samples);

// Compresses strips exactly as libtiff 4.5 does with COMPRESSION_LZW and
// PREDICTOR_HORIZONTAL for 8-bit contiguous samples: the same bytes, so a
// file written with it is the file libtiff would have written. It holds a
// 2 MB dictionary, so encoders are kept and lent out strip by strip rather
// than made for each strip.
class LzwStripEncoder {
public:
    LzwStripEncoder();

    // What one encoder's dictionary holds; its output buffer, up to
    // MostBytesFor a strip, is counted with the strip.
    static std::size_t MemoryBytes();
    // The most bytes a strip of that many input bytes can come out as.
    static std::size_t MostBytesFor(std::size_t inputBytes);

    // The strip's rows (width x samples bytes each) are changed in place by
    // the predictor; the result is the strip's compressed bytes.
    std::vector<std::uint8_t> encodeStrip(std::span<std::uint8_t> rows, std::uint32_t width,
                                          int samples);
    // LZW alone, over bytes the predictor has already been applied to.
    std::vector<std::uint8_t> encode(std::span<const std::uint8_t> bytes);

private:
    void clearDictionary();

    // The code of a known string followed by one byte, at byte * 4096 + the
    // string's code; 0 where there is none (no string's code is 0). The byte
    // comes first because a predictor's output is mostly a few small
    // differences, so the slots in use crowd into a few dense runs.
    std::vector<std::uint16_t> child_;
    // The slot of each code assigned since the last clear, so that a clear
    // zeroes only those; codes below used_ are assigned.
    std::vector<std::uint32_t> written_;
    unsigned used_ = 0;
    std::vector<std::uint8_t> output_;
};

}  // namespace engine
