#pragma once

#include "engine/tiff_bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine {

constexpr std::uint16_t kMakerNoteTag = 0x927C;

// A camera's maker note that stays true when it moves into another file.
// Most makes write it as an IFD of their own; some count its value offsets
// from the note itself (or from a TIFF header inside it), and those move
// unchanged, while others count them from the EXIF's TIFF header, and those
// need every such offset moved by as much as the note moved.
class MakerNote {
public:
    // The maker note of a TIFF-structured EXIF block when a file written in
    // fileOrder can carry it; none when the EXIF has none, when it cannot be
    // read, or when a value would point outside the note.
    static std::optional<MakerNote> Find(std::span<const std::uint8_t> exif, ByteOrder fileOrder);

    // The note as the source holds it.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    // Whether the note holds offsets counted from the file's TIFF header,
    // which change as the note moves.
    bool movesWithItsPlace() const { return !offsetsToMove_.empty(); }

    // The note as it must read once it starts at the given offset of a file
    // whose TIFF header is at 0.
    std::vector<std::uint8_t> placedAt(std::uint32_t position) const;

private:
    MakerNote() = default;

    std::vector<std::uint8_t> bytes_;
    std::uint32_t sourcePosition_ = 0;
    ByteOrder order_ = ByteOrder::Little;
    // Where within the note an offset counted from the TIFF header stands.
    std::vector<std::size_t> offsetsToMove_;
    // Where within the note a value points at data the new file does not hold.
    std::vector<std::size_t> valuesToClear_;
};

}  // namespace engine
