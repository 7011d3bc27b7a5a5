#pragma once

#include "platform/codec/picture.h"

#include <cstdint>
#include <span>
#include <vector>

namespace platform::codec {

// Writes a picture as a TIFF in memory: LZW with the horizontal predictor,
// 8 bits per sample, RGB, one-channel gray or CMYK as the picture is.
// Throws platform::RuntimeError naming libtiff's reason.
std::vector<std::uint8_t> EncodeTiff(const Picture& picture);

// Reads the pixels of an 8-bit contiguous TIFF that EncodeTiff wrote.
Picture DecodeTiff(std::span<const std::uint8_t> data);

}  // namespace platform::codec
