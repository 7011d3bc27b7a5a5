/*
 * Pulls orientation and pixel density out of an EXIF APP1 segment, turns JFIF density fields into
 * the same Resolution type, and checks that an ICC profile's header names the picture's colour
 * space. ExifReader reads 16- and 32-bit values in the byte order the TIFF header declares, and
 * answers 0 for any read past the end, so bad offsets yield zeros instead of reads out of range.
 * ReadExifFacts walks only the first directory's entries, keeping values that pass their type,
 * count and range tests and leaving the rest unset.
 */
#include "platform/codec/jpeg_metadata.h"

#include <cmath>
#include <cstring>

namespace platform::codec {

namespace {

constexpr std::uint16_t kTagOrientation = 0x0112;
constexpr std::uint16_t kTagXResolution = 0x011A;
constexpr std::uint16_t kTagYResolution = 0x011B;
constexpr std::uint16_t kTagResolutionUnit = 0x0128;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeRational = 5;

// Reads TIFF-structured EXIF data with every offset checked against its size.
class ExifReader {
public:
    explicit ExifReader(std::span<const std::uint8_t> tiff) : tiff_(tiff) {}

    bool open() {
        if (tiff_.size() < 8) {
            return false;
        }
        if (tiff_[0] == 'I' && tiff_[1] == 'I') {
            little_ = true;
        } else if (tiff_[0] == 'M' && tiff_[1] == 'M') {
            little_ = false;
        } else {
            return false;
        }
        // With the byte order known, the value 42 must follow at offset 2 in that order.
        return u16(2) == 42;
    }

    std::uint16_t u16(std::size_t at) const {
        // Two comparisons keep at + 2 from wrapping; with size 10, at 8 reads and at 9 gives 0.
        if (at > tiff_.size() || tiff_.size() - at < 2) {
            return 0;
        }
        return little_ ? static_cast<std::uint16_t>(tiff_[at] | (tiff_[at + 1] << 8))
                       : static_cast<std::uint16_t>((tiff_[at] << 8) | tiff_[at + 1]);
    }

    std::uint32_t u32(std::size_t at) const {
        const std::uint32_t a = u16(at);
        const std::uint32_t b = u16(at + 2);
        // A 32-bit value needs all four bytes; if only two or three remain it gives 0, even though
        // the first half could be read.
        if (at > tiff_.size() || tiff_.size() - at < 4) {
            return 0;
        }
        // Little-endian puts the low half first: bytes 01 02 03 04 in II order give 0x04030201.
        return little_ ? (b << 16) | a : (a << 16) | b;
    }

    std::size_t size() const { return tiff_.size(); }

private:
    std::span<const std::uint8_t> tiff_;
    bool little_ = true;
};

struct Entry {
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::size_t valueAt = 0;  // where the value, or the offset to it, stands
};

std::optional<double> Rational(const ExifReader& exif, const Entry& entry) {
    if (entry.type != kTypeRational || entry.count != 1) {
        return std::nullopt;
    }
    // A RATIONAL does not fit in the four-byte value field, so that field holds an offset from the
    // TIFF header, where the numerator and denominator stand as two 32-bit values.
    const std::size_t at = exif.u32(entry.valueAt);
    if (at > exif.size() || exif.size() - at < 8) {
        return std::nullopt;
    }
    const std::uint32_t numerator = exif.u32(at);
    const std::uint32_t denominator = exif.u32(at + 4);
    // A zero numerator is refused as well, so no density of 0 leaves here; 300/1 gives 300.
    if (numerator == 0 || denominator == 0) {
        return std::nullopt;
    }
    return static_cast<double>(numerator) / denominator;
}

std::optional<std::uint16_t> Short(const ExifReader& exif, const Entry& entry) {
    if (entry.type != kTypeShort || entry.count != 1) {
        return std::nullopt;
    }
    // A single SHORT sits at the start of the four-byte value field, so it is read at valueAt
    // itself.
    return exif.u16(entry.valueAt);
}

bool IsSensibleDensity(double value) {
    return std::isfinite(value) && value > 0 && value <= 1e6;
}

}  // namespace

ExifFacts ReadExifFacts(std::span<const std::uint8_t> app1) {
    // Offsets inside the EXIF data count from just after these six bytes, hence the subspan.
    static constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    ExifFacts facts;
    if (app1.size() < sizeof kExifHeader ||
        std::memcmp(app1.data(), kExifHeader, sizeof kExifHeader) != 0) {
        return facts;
    }
    ExifReader reader(app1.subspan(sizeof kExifHeader));
    if (!reader.open()) {
        return facts;
    }
    // The first directory's offset; below 8 it would overlap the header, and two bytes must remain
    // for its entry count.
    const std::size_t ifd = reader.u32(4);
    if (ifd < 8 || ifd > reader.size() || reader.size() - ifd < 2) {
        return facts;
    }
    const std::size_t count = reader.u16(ifd);
    std::optional<double> x;
    std::optional<double> y;
    std::optional<std::uint16_t> unit;
    for (std::size_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each: tag, type, count, then the value field at +8. The walk stops
        // at the first entry that would run past the end and keeps what it read before.
        const std::size_t at = ifd + 2 + i * 12;
        if (at > reader.size() || reader.size() - at < 12) {
            break;
        }
        const Entry entry{reader.u16(at + 2), reader.u32(at + 4), at + 8};
        // A tag that occurs twice keeps its later value.
        switch (reader.u16(at)) {
            case kTagOrientation:
                facts.orientation = Short(reader, entry);
                break;
            case kTagXResolution:
                x = Rational(reader, entry);
                break;
            case kTagYResolution:
                y = Rational(reader, entry);
                break;
            case kTagResolutionUnit:
                unit = Short(reader, entry);
                break;
            default:
                break;
        }
    }
    // Only orientations 1 to 8 are kept; any other value, 0 included, is dropped.
    if (facts.orientation && (*facts.orientation < 1 || *facts.orientation > 8)) {
        facts.orientation.reset();
    }
    // EXIF knows only inches (its default) and centimetres; a resolution in
    // another unit says nothing a reader can trust.
    const std::uint16_t unitValue = unit.value_or(2);
    // Both densities are needed, since one alone gives no resolution; the cast relies on
    // ResolutionUnit holding Inch as 2 and Centimetre as 3.
    if (x && y && IsSensibleDensity(*x) && IsSensibleDensity(*y) && unitValue >= 2 &&
        unitValue <= 3) {
        facts.resolution = Resolution{*x, *y, static_cast<ResolutionUnit>(unitValue)};
    }
    return facts;
}

std::optional<Resolution> JfifResolution(int densityUnit, int xDensity, int yDensity) {
    // JFIF units 0 (aspect ratio only), 1 (per inch) and 2 (per centimetre) index kUnits directly;
    // unit 1 with densities 72 and 72 gives 72 x 72 per inch.
    if (densityUnit < 0 || densityUnit > 2 || xDensity <= 0 || yDensity <= 0) {
        return std::nullopt;
    }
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
    // The colour space signature stands in bytes 16 to 19 of the 128-byte header as four
    // characters, padded with a space, hence "RGB ".
    const char* expected = model == ColourModel::Gray   ? "GRAY"
                           : model == ColourModel::Cmyk ? "CMYK"
                                                        : "RGB ";
    return std::memcmp(profile.data() + 16, expected, 4) == 0;
}

}  // namespace platform::codec
