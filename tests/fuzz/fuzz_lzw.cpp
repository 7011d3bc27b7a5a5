// libFuzzer target over our strip encoder: random pixels of a random width,
// samples per pixel and strip height. Our strips must be libtiff's own LZW
// bytes, and libtiff must decode them to exactly the pixels.
//
// The first four bytes choose the layout: width 1 to 1024 (bytes 0-1),
// samples 1, 3 or 4 (byte 2), rows per strip (byte 3; 0: one strip). The
// rest, cut to whole rows, are the pixels. Run with -max_len=100000 or more,
// so that strips reach the ratio checks every 10,000 bytes.
#include "engine/lzw_encoder.h"
#include "engine/tiff_strips.h"
#include "support/libtiff_lzw.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using engine::ColourModel;
using engine::StripLayout;

constexpr std::size_t kHeaderBytes = 4;

StripLayout LayoutOf(const std::uint8_t* header, std::size_t pixelBytes) {
    static constexpr int kSamples[] = {1, 3, 4};
    static constexpr ColourModel kModels[] = {ColourModel::Gray, ColourModel::Rgb,
                                              ColourModel::Cmyk};
    StripLayout layout;
    layout.width = 1 + ((std::uint32_t{header[0]} << 8 | header[1]) % 1024);
    layout.channels = kSamples[header[2] % 3];
    layout.model = kModels[header[2] % 3];
    layout.height = static_cast<std::uint32_t>(pixelBytes / layout.rowBytes());
    layout.rowsPerStrip = header[3] == 0 ? layout.height : header[3];
    return layout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size <= kHeaderBytes) {
        return 0;
    }
    const StripLayout layout = LayoutOf(data, size - kHeaderBytes);
    if (layout.height == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> pixels(data + kHeaderBytes,
                                               std::size_t{layout.height} * layout.rowBytes());
    // One encoder for every input, as the program lends its encoders from
    // strip to strip: what one strip leaves in the dictionary must not
    // change the next.
    static engine::LzwStripEncoder encoder;
    testing::Strips ours;
    for (std::uint32_t strip = 0; strip < layout.stripCount(); ++strip) {
        const auto rows = pixels.subspan(layout.firstRowOf(strip) * layout.rowBytes(),
                                         layout.rowsIn(strip) * layout.rowBytes());
        std::vector<std::uint8_t> copy(rows.begin(), rows.end());
        ours.push_back(encoder.encodeStrip(copy, layout.width, layout.channels));
    }
    if (ours != testing::LibtiffLzwStrips(pixels, layout)) {
        __builtin_trap();  // not libtiff's bytes
    }
    const std::vector<std::uint8_t> decoded = testing::LibtiffDecodedStrips(ours, layout);
    if (!std::equal(decoded.begin(), decoded.end(), pixels.begin(), pixels.end())) {
        __builtin_trap();  // libtiff does not read back the pixels
    }
    return 0;
}
