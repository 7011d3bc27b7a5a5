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

}  // namespace engine
