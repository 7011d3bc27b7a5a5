/*
 * Reads the resolution and orientation a JPEG's metadata gives, and checks an ICC profile against
 * a colour model. EXIF facts come from the first directory of an APP1 segment that starts with the
 * Exif header. JFIF density fields map to a Resolution. Each function gives an empty result or
 * false for input it does not accept, instead of throwing.
 */
#include "engine/jpeg_metadata.h"

#include "engine/tiff_bytes.h"

#include <cmath>
#include <cstring>

namespace engine {

namespace {

constexpr std::uint16_t kTagOrientation = 0x0112;
constexpr std::uint16_t kTagXResolution = 0x011A;
constexpr std::uint16_t kTagYResolution = 0x011B;
constexpr std::uint16_t kTagResolutionUnit = 0x0128;

bool IsSensibleDensity(double value) {
    // Rejects zero, negatives, NaN, infinity and anything above a million.
    return std::isfinite(value) && value > 0 && value <= 1e6;
}

}  // namespace

ExifFacts ReadExifFacts(std::span<const std::uint8_t> app1) {
    static constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    ExifFacts facts;
    if (app1.size() < sizeof kExifHeader ||
        std::memcmp(app1.data(), kExifHeader, sizeof kExifHeader) != 0) {
        return facts;
    }
    const std::optional<ExifReader> reader = ExifReader::Open(app1.subspan(sizeof kExifHeader));
    // A first directory that starts below the TIFF header size would overlap the header, so no
    // facts are read.
    if (!reader || reader->firstDirectory() < kTiffHeaderSize) {
        return facts;
    }
    const std::uint32_t first = reader->firstDirectory();
    const std::optional<std::int64_t> orientation = reader->wholeNumber(first, kTagOrientation);
    // A value outside 1 to 8 leaves the orientation at ExifFacts' default.
    if (orientation && *orientation >= 1 && *orientation <= 8) {
        facts.orientation = static_cast<std::uint16_t>(*orientation);
    }
    // EXIF knows only inches (its default) and centimetres; a resolution in
    // another unit says nothing a reader can trust.
    const std::int64_t unit = reader->wholeNumber(first, kTagResolutionUnit).value_or(2);
    const std::optional<double> x = reader->rational(first, kTagXResolution);
    const std::optional<double> y = reader->rational(first, kTagYResolution);
    // A resolution is kept only if both densities pass. A missing unit counts as inches, and unit
    // 1 (none) is dropped like any unit outside 2 to 3.
    if (x && y && IsSensibleDensity(*x) && IsSensibleDensity(*y) && unit >= 2 && unit <= 3) {
        facts.resolution = Resolution{*x, *y, static_cast<ResolutionUnit>(unit)};
    }
    return facts;
}

std::optional<Resolution> JfifResolution(int densityUnit, int xDensity, int yDensity) {
    if (densityUnit < 0 || densityUnit > 2 || xDensity <= 0 || yDensity <= 0) {
        return std::nullopt;
    }
    // The JFIF unit indexes this table: for example, unit 1 with densities 300 and 300 gives 300
    // by 300 per inch.
    constexpr ResolutionUnit kUnits[] = {ResolutionUnit::None, ResolutionUnit::Inch,
                                         ResolutionUnit::Centimetre};
    return Resolution{static_cast<double>(xDensity), static_cast<double>(yDensity),
                      kUnits[densityUnit]};
}

bool IccProfileFits(std::span<const std::uint8_t> profile, ColourModel model) {
    constexpr std::size_t kHeaderSize = 128;
    if (profile.size() < kHeaderSize) {
        return false;
    }
    // The colour space signature is four bytes at offset 16 of the 128-byte header. "RGB " is
    // padded with a space and is expected for every model other than Gray and Cmyk.
    const char* expected = model == ColourModel::Gray   ? "GRAY"
                           : model == ColourModel::Cmyk ? "CMYK"
                                                        : "RGB ";
    return std::memcmp(profile.data() + 16, expected, 4) == 0;
}

}  // namespace engine
