#pragma once

#include "engine/picture.h"

#include <cstdint>
#include <optional>
#include <span>

namespace engine {

// What the TIFF takes from an EXIF block's first directory. Anything that
// cannot be read, or reads as nonsense, is left out.
struct ExifFacts {
    std::optional<Resolution> resolution;
    std::optional<std::uint16_t> orientation;
};

// The payload of an APP1 segment, starting with "Exif\0\0".
ExifFacts ReadExifFacts(std::span<const std::uint8_t> app1);

// A resolution from JFIF's density, both densities above 0: units 1 (per
// inch) and 2 (per centimetre), and unit 0, the pixels' aspect ratio alone,
// which TIFF states as the unit "none".
std::optional<Resolution> JfifResolution(int densityUnit, int xDensity, int yDensity);

// True when the ICC profile's header names the colour space of the pixels.
bool IccProfileFits(std::span<const std::uint8_t> profile, ColourModel model);

}  // namespace engine
