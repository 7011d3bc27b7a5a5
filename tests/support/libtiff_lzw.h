#pragma once

#include "engine/tiff_strips.h"

#include <cstdint>
#include <span>
#include <vector>

namespace testing {

using Strips = std::vector<std::vector<std::uint8_t>>;

// libtiff's own LZW with the horizontal predictor: the pixels written by
// libtiff into a TIFF in memory with the layout's tags, its strips read back
// raw. Empty when libtiff refuses.
Strips LibtiffLzwStrips(std::span<const std::uint8_t> pixels, const engine::StripLayout& layout);

// The pixels libtiff decodes from compressed strips written raw into a TIFF
// of the layout. Empty when libtiff refuses.
std::vector<std::uint8_t> LibtiffDecodedStrips(const Strips& strips,
                                               const engine::StripLayout& layout);

}  // namespace testing
