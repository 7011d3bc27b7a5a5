#include "engine/maker_note.h"

#include <cstring>
#include <string_view>

namespace engine {

namespace {

using Bytes = std::span<const std::uint8_t>;

struct NoteSpan {
    std::uint32_t position = 0;
    std::uint32_t size = 0;
};

// Where the EXIF directory's maker note lies, counted from the TIFF header.
std::optional<NoteSpan> LocateNote(Bytes exif, ByteOrder& order) {
    const std::optional<ExifReader> reader = ExifReader::Open(exif);
    if (!reader) {
        return std::nullopt;
    }
    order = reader->order();
    const std::optional<std::uint32_t> exifDirectory =
        reader->pointer(reader->firstDirectory(), kExifIfdTag);
    if (!exifDirectory) {
        return std::nullopt;
    }
    const std::optional<std::size_t> noteEntry = reader->find(*exifDirectory, kMakerNoteTag);
    if (!noteEntry) {
        return std::nullopt;
    }
    const std::uint16_t type = reader->typeOf(*noteEntry);
    const NoteSpan note{reader->valueOf(*noteEntry), reader->countOf(*noteEntry)};
    // Four bytes or fewer would stand inline, where no make puts a note.
    if ((type != kTypeUndefined && type != kTypeByte) || note.size <= 4 ||
        !Fits(exif, note.position, note.size)) {
        return std::nullopt;
    }
    return note;
}

enum class Layout {
    SelfContained,      // offsets from the note's start or from a TIFF header inside it
    IfdFromExifHeader,  // an IFD whose offsets count from the EXIF's TIFF header
};

struct KnownNote {
    std::string_view signature;
    Layout layout;
    std::size_t ifdAt = 0;
    std::size_t orderMarkAt = 0;  // 0: the note has no byte-order mark of its own
};

using namespace std::string_view_literals;

// The makes whose note starts with a signature; a note without one of these
// is taken for an IFD at its start, as Canon, Samsung, Minolta and many Sony
// cameras write it.
constexpr KnownNote kKnownNotes[] = {
    {"Nikon\0\x02"sv, Layout::SelfContained},
    {"OLYMPUS\0"sv, Layout::SelfContained},
    {"OM SYSTEM\0"sv, Layout::SelfContained},
    {"FUJIFILM"sv, Layout::SelfContained},
    {"Apple iOS\0"sv, Layout::SelfContained},
    {"PENTAX \0"sv, Layout::SelfContained},
    {"SONY DSC \0\0\0"sv, Layout::IfdFromExifHeader, 12},
    {"SONY CAM \0\0\0"sv, Layout::IfdFromExifHeader, 12},
    {"Panasonic\0\0\0"sv, Layout::IfdFromExifHeader, 12},
    {"AOC\0"sv, Layout::IfdFromExifHeader, 6, 4},
    {"OLYMP\0"sv, Layout::IfdFromExifHeader, 8},
    {"EPSON\0"sv, Layout::IfdFromExifHeader, 8},
};

const KnownNote* KnownNoteOf(Bytes note) {
    for (const KnownNote& known : kKnownNotes) {
        if (note.size() >= known.signature.size() &&
            std::memcmp(note.data(), known.signature.data(), known.signature.size()) == 0) {
            return &known;
        }
    }
    return nullptr;
}

// Where, within the note, the IFD's out-of-line value offsets stand; none when
// the IFD cannot be read or a value would lie outside the note.
std::optional<std::vector<std::size_t>> ValueOffsets(Bytes note, std::size_t ifdAt,
                                                     std::uint32_t notePosition, ByteOrder order) {
    if (!Fits(note, ifdAt, 2)) {
        return std::nullopt;
    }
    const std::size_t count = GetU16(note, ifdAt, order);
    if (count == 0 || !Fits(note, ifdAt + 2, count * kIfdEntrySize)) {
        return std::nullopt;
    }
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = ifdAt + 2 + i * kIfdEntrySize;
        const std::uint64_t typeSize = TiffTypeSize(GetU16(note, entry + 2, order));
        if (typeSize == 0) {
            return std::nullopt;
        }
        const std::uint64_t size = typeSize * GetU32(note, entry + 4, order);
        if (size <= 4) {
            continue;  // the value stands in the entry itself
        }
        const std::uint32_t offset = GetU32(note, entry + 8, order);
        if (offset < notePosition || !Fits(note, offset - notePosition, size)) {
            return std::nullopt;
        }
        offsets.push_back(entry + 8);
    }
    return offsets;
}

// Canon ends its note with a TIFF header whose offset records where the note
// stood; readers take a difference to the note's real place as a sign that its
// offsets are off by as much.
std::optional<std::size_t> PositionFooter(Bytes note, ByteOrder order) {
    constexpr std::size_t kFooterSize = 8;
    if (note.size() < kFooterSize) {
        return std::nullopt;
    }
    const std::size_t at = note.size() - kFooterSize;
    ByteOrder footerOrder{};
    if (!ReadByteOrderMark(note, at, footerOrder) || footerOrder != order ||
        GetU16(note, at + 2, order) != kTiffMagic) {
        return std::nullopt;
    }
    return at + 4;
}

// Canon's preview information points at a preview image that the camera put
// after the JPEG's own picture, which no TIFF of it holds: where the length and
// the start of that image stand within the note.
std::vector<std::size_t> CanonPreviewPointers(Bytes note, std::uint32_t notePosition,
                                              ByteOrder order) {
    constexpr std::uint16_t kPreviewImageInfo = 0x00B6;
    constexpr std::size_t kLengthIndex = 2;
    constexpr std::size_t kStartIndex = 5;
    const std::optional<std::size_t> entry = FindEntry(note, 0, kPreviewImageInfo, order);
    if (!entry || GetU16(note, *entry + 2, order) != kTypeLong ||
        GetU32(note, *entry + 4, order) <= kStartIndex) {
        return {};
    }
    const std::size_t values = GetU32(note, *entry + 8, order) - notePosition;
    return {values + 4 * kLengthIndex, values + 4 * kStartIndex};
}

}  // namespace

std::optional<MakerNote> MakerNote::Find(std::span<const std::uint8_t> exif, ByteOrder fileOrder) {
    ByteOrder exifOrder{};
    const std::optional<NoteSpan> span = LocateNote(exif, exifOrder);
    if (!span) {
        return std::nullopt;
    }
    const Bytes note = exif.subspan(span->position, span->size);
    MakerNote found;
    found.bytes_.assign(note.begin(), note.end());
    found.sourcePosition_ = span->position;
    found.order_ = exifOrder;
    const KnownNote* known = KnownNoteOf(note);
    if (known != nullptr && known->layout == Layout::SelfContained) {
        return found;
    }
    const bool ownOrder = known != nullptr && known->orderMarkAt != 0 &&
                          ReadByteOrderMark(note, known->orderMarkAt, found.order_);
    // Without a mark of its own a note is read in the file's order.
    if (!ownOrder && found.order_ != fileOrder) {
        return std::nullopt;
    }
    std::optional<std::vector<std::size_t>> offsets =
        ValueOffsets(note, known != nullptr ? known->ifdAt : 0, span->position, found.order_);
    if (!offsets) {
        return std::nullopt;
    }
    if (const std::optional<std::size_t> footer = PositionFooter(note, found.order_)) {
        offsets->push_back(*footer);
    }
    found.offsetsToMove_ = std::move(*offsets);
    if (known == nullptr) {
        found.valuesToClear_ = CanonPreviewPointers(note, span->position, found.order_);
    }
    return found;
}

std::vector<std::uint8_t> MakerNote::placedAt(std::uint32_t position) const {
    std::vector<std::uint8_t> placed = bytes_;
    const std::uint32_t shift = position - sourcePosition_;  // modulo 2^32, as offsets wrap
    for (const std::size_t at : offsetsToMove_) {
        PutU32(placed, at, GetU32(placed, at, order_) + shift, order_);
    }
    for (const std::size_t at : valuesToClear_) {
        PutU32(placed, at, 0, order_);
    }
    return placed;
}

}  // namespace engine
