#pragma once

#include "engine/picture.h"

#include <cstdint>
#include <vector>

namespace engine {

// Compresses a picture into a baseline JPEG in memory (quality 0 to 100).
std::vector<std::uint8_t> EncodeJpeg(const Picture& picture, int quality);

}  // namespace engine
