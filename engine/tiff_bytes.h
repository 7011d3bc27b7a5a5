#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace engine {

// TIFF-structured data as it lies on disk: numbers in either byte order, and
// out-of-line values wherever an entry's offset says.

enum class ByteOrder { Little, Big };

// Classic TIFF counts its offsets in 32 bits, so its files end before 4 GiB;
// BigTIFF counts them in 64 bits.
enum class TiffFormat { Classic, Big };

// The order libtiff writes in: the machine's own.
constexpr ByteOrder kNativeByteOrder =
    std::endian::native == std::endian::little ? ByteOrder::Little : ByteOrder::Big;

constexpr std::uint16_t kTiffMagic = 42;
constexpr std::uint16_t kBigTiffMagic = 43;
constexpr std::size_t kTiffHeaderSize = 8;
constexpr std::size_t kBigTiffHeaderSize = 16;
constexpr std::size_t kIfdEntrySize = 12;
constexpr std::uint16_t kTypeByte = 1;
constexpr std::uint16_t kTypeAscii = 2;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeRational = 5;
constexpr std::uint16_t kTypeSignedByte = 6;
constexpr std::uint16_t kTypeUndefined = 7;
constexpr std::uint16_t kTypeSignedShort = 8;
constexpr std::uint16_t kTypeSignedLong = 9;
constexpr std::uint16_t kTypeSignedRational = 10;
constexpr std::uint16_t kTypeIfd = 13;
constexpr std::uint16_t kTypeLong8 = 16;
constexpr std::uint16_t kTypeIfd8 = 18;
constexpr std::uint16_t kSubIfdsTag = 330;
constexpr std::uint16_t kExifIfdTag = 0x8769;
constexpr std::uint16_t kGpsIfdTag = 0x8825;
constexpr std::uint16_t kInteropIfdTag = 0xA005;

// Every read is checked by the caller against the span's size first.
inline std::uint16_t GetU16(std::span<const std::uint8_t> bytes, std::size_t at, ByteOrder order) {
    const std::uint16_t a = bytes[at];
    const std::uint16_t b = bytes[at + 1];
    return static_cast<std::uint16_t>(order == ByteOrder::Little ? a | (b << 8) : (a << 8) | b);
}

inline std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t at, ByteOrder order) {
    const std::uint32_t low = GetU16(bytes, at + (order == ByteOrder::Little ? 0 : 2), order);
    const std::uint32_t high = GetU16(bytes, at + (order == ByteOrder::Little ? 2 : 0), order);
    return (high << 16) | low;
}

inline std::uint64_t GetU64(std::span<const std::uint8_t> bytes, std::size_t at, ByteOrder order) {
    const std::uint64_t low = GetU32(bytes, at + (order == ByteOrder::Little ? 0 : 4), order);
    const std::uint64_t high = GetU32(bytes, at + (order == ByteOrder::Little ? 4 : 0), order);
    return (high << 32) | low;
}

inline void PutU32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value,
                   ByteOrder order) {
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t shift = order == ByteOrder::Little ? 8 * i : 8 * (3 - i);
        bytes[at + i] = static_cast<std::uint8_t>(value >> shift);
    }
}

// The byte order a TIFF header ("II" or "MM") names, if it names one.
inline bool ReadByteOrderMark(std::span<const std::uint8_t> bytes, std::size_t at,
                              ByteOrder& order) {
    if (at > bytes.size() || bytes.size() - at < 2 || bytes[at] != bytes[at + 1]) {
        return false;
    }
    if (bytes[at] == 'I') {
        order = ByteOrder::Little;
        return true;
    }
    if (bytes[at] == 'M') {
        order = ByteOrder::Big;
        return true;
    }
    return false;
}

// Bytes per value of a TIFF field type; 0 for a type the format does not
// define. BigTIFF adds three types of 8 bytes: LONG8, SLONG8 and IFD8.
inline std::uint64_t TiffTypeSize(std::uint16_t type, TiffFormat format = TiffFormat::Classic) {
    constexpr std::uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    constexpr std::uint16_t kClassicTypes = 14;
    return type < (format == TiffFormat::Big ? sizeof kSizes : kClassicTypes) ? kSizes[type] : 0;
}

inline bool Fits(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t size) {
    return at <= bytes.size() && bytes.size() - at >= size;
}

// The entry with this tag in the IFD at ifdAt, where it lies whole.
inline std::optional<std::size_t> FindEntry(std::span<const std::uint8_t> tiff, std::uint64_t ifdAt,
                                            std::uint16_t tag, ByteOrder order) {
    if (!Fits(tiff, ifdAt, 2)) {
        return std::nullopt;
    }
    const std::size_t count = GetU16(tiff, ifdAt, order);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t at = ifdAt + 2 + i * kIfdEntrySize;
        if (!Fits(tiff, at, kIfdEntrySize)) {
            return std::nullopt;
        }
        if (GetU16(tiff, at, order) == tag) {
            return at;
        }
    }
    return std::nullopt;
}

// Reads TIFF-structured data that begin with their own TIFF header, as an EXIF
// block does: its directories and their entries, every offset checked against
// the data's size.
class ExifReader {
public:
    // None when the data do not begin with a classic TIFF header.
    static std::optional<ExifReader> Open(std::span<const std::uint8_t> tiff) {
        ExifReader reader(tiff);
        if (!ReadByteOrderMark(tiff, 0, reader.order_) || !Fits(tiff, 0, kTiffHeaderSize) ||
            GetU16(tiff, 2, reader.order_) != kTiffMagic) {
            return std::nullopt;
        }
        reader.firstDirectory_ = GetU32(tiff, 4, reader.order_);
        return reader;
    }

    ByteOrder order() const { return order_; }
    std::uint32_t firstDirectory() const { return firstDirectory_; }

    // The entry with this tag in the directory at ifdAt, where it lies whole.
    std::optional<std::size_t> find(std::uint64_t ifdAt, std::uint16_t tag) const {
        return FindEntry(tiff_, ifdAt, tag, order_);
    }
    std::uint16_t typeOf(std::size_t entry) const { return GetU16(tiff_, entry + 2, order_); }
    std::uint32_t countOf(std::size_t entry) const { return GetU32(tiff_, entry + 4, order_); }
    // The value itself where it fits in four bytes, else where it lies.
    std::uint32_t valueOf(std::size_t entry) const { return GetU32(tiff_, entry + 8, order_); }

    // Where the directory begins that this tag of the directory at ifdAt
    // points to; none without an entry of type LONG or IFD.
    std::optional<std::uint32_t> pointer(std::uint64_t ifdAt, std::uint16_t tag) const {
        const std::optional<std::size_t> entry = find(ifdAt, tag);
        if (!entry || (typeOf(*entry) != kTypeLong && typeOf(*entry) != kTypeIfd)) {
            return std::nullopt;
        }
        return valueOf(*entry);
    }

    // Where the directory after the one at ifdAt begins; 0 for none.
    std::uint32_t nextDirectory(std::uint64_t ifdAt) const {
        if (!Fits(tiff_, ifdAt, 2)) {
            return 0;
        }
        const std::uint64_t at = ifdAt + 2 + kIfdEntrySize * GetU16(tiff_, ifdAt, order_);
        return Fits(tiff_, at, 4) ? GetU32(tiff_, at, order_) : 0;
    }

    // A single whole number of any integer type, which every type holds in
    // the entry itself.
    std::optional<std::int64_t> wholeNumber(std::uint64_t ifdAt, std::uint16_t tag) const {
        const std::optional<std::size_t> entry = find(ifdAt, tag);
        if (!entry || countOf(*entry) != 1) {
            return std::nullopt;
        }
        const std::size_t at = *entry + 8;
        switch (typeOf(*entry)) {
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
    std::optional<double> rational(std::uint64_t ifdAt, std::uint16_t tag) const {
        const std::optional<std::size_t> entry = find(ifdAt, tag);
        if (!entry || typeOf(*entry) != kTypeRational || countOf(*entry) != 1) {
            return std::nullopt;
        }
        const std::uint32_t at = valueOf(*entry);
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
    explicit ExifReader(std::span<const std::uint8_t> tiff) : tiff_(tiff) {}

    std::span<const std::uint8_t> tiff_;
    ByteOrder order_ = ByteOrder::Little;
    std::uint32_t firstDirectory_ = 0;
};

}  // namespace engine
