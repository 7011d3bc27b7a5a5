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

// Reads the first directory of TIFF-structured EXIF data, every offset checked
// against its size.
class ExifReader {
public:
    explicit ExifReader(std::span<const std::uint8_t> tiff) : tiff_(tiff) {}

    bool open() {
        if (!ReadByteOrderMark(tiff_, 0, order_) || !Fits(tiff_, 0, kTiffHeaderSize) ||
            GetU16(tiff_, 2, order_) != kTiffMagic) {
            return false;
        }
        firstDirectory_ = GetU32(tiff_, 4, order_);
        return firstDirectory_ >= kTiffHeaderSize;
    }

    // A single whole number of any integer type, which every type holds in
    // the entry itself.
    std::optional<std::int64_t> wholeNumber(std::uint16_t tag) const {
        const std::optional<std::size_t> entry = find(tag);
        if (!entry || GetU32(tiff_, *entry + 4, order_) != 1) {
            return std::nullopt;
        }
        const std::size_t at = *entry + 8;
        switch (GetU16(tiff_, *entry + 2, order_)) {
            case kTypeByte:
                return tiff_[at];
            case kTypeShort:
                return GetU16(tiff_, at, order_);
            case kTypeLong:
                return GetU32(tiff_, at, order_);
            case kTypeSignedByte:
                return static_cast<std::int8_t>(tiff_[at]);
            case kTypeSignedShort:
                return static_cast<std::int16_t>(GetU16(tiff_, at, order_));
            case kTypeSignedLong:
                return static_cast<std::int32_t>(GetU32(tiff_, at, order_));
            default:
                return std::nullopt;
        }
    }

    // A single unsigned rational above 0.
    std::optional<double> rational(std::uint16_t tag) const {
        const std::optional<std::size_t> entry = find(tag);
        if (!entry || GetU16(tiff_, *entry + 2, order_) != kTypeRational ||
            GetU32(tiff_, *entry + 4, order_) != 1) {
            return std::nullopt;
        }
        const std::uint32_t at = GetU32(tiff_, *entry + 8, order_);
        if (!Fits(tiff_, at, 8)) {
            return std::nullopt;
        }
        const std::uint32_t numerator = GetU32(tiff_, at, order_);
        const std::uint32_t denominator = GetU32(tiff_, at + 4, order_);
        if (numerator == 0 || denominator == 0) {
            return std::nullopt;
        }
        return static_cast<double>(numerator) / denominator;
    }

private:
    std::optional<std::size_t> find(std::uint16_t tag) const {
        return FindEntry(tiff_, firstDirectory_, tag, order_);
    }

    std::span<const std::uint8_t> tiff_;
    ByteOrder order_ = ByteOrder::Little;
    std::uint32_t firstDirectory_ = 0;
};

bool IsSensibleDensity(double value) {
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
    ExifReader reader(app1.subspan(sizeof kExifHeader));
    if (!reader.open()) {
        return facts;
    }
    const std::optional<std::int64_t> orientation = reader.wholeNumber(kTagOrientation);
    if (orientation && *orientation >= 1 && *orientation <= 8) {
        facts.orientation = static_cast<std::uint16_t>(*orientation);
    }
    // EXIF knows only inches (its default) and centimetres; a resolution in
    // another unit says nothing a reader can trust.
    const std::int64_t unit = reader.wholeNumber(kTagResolutionUnit).value_or(2);
    const std::optional<double> x = reader.rational(kTagXResolution);
    const std::optional<double> y = reader.rational(kTagYResolution);
    if (x && y && IsSensibleDensity(*x) && IsSensibleDensity(*y) && unit >= 2 && unit <= 3) {
        facts.resolution = Resolution{*x, *y, static_cast<ResolutionUnit>(unit)};
    }
    return facts;
}

std::optional<Resolution> JfifResolution(int densityUnit, int xDensity, int yDensity) {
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
    const char* expected = model == ColourModel::Gray   ? "GRAY"
                           : model == ColourModel::Cmyk ? "CMYK"
                                                        : "RGB ";
    return std::memcmp(profile.data() + 16, expected, 4) == 0;
}

}  // namespace engine
