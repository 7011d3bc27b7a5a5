#pragma once

#include "engine/picture.h"

#include <cstdint>
#include <span>

namespace engine {

// Reads the pixels and tags of an 8-bit contiguous TIFF such as EncodeTiff writes.
Picture DecodeTiff(std::span<const std::uint8_t> data);

}  // namespace engine
