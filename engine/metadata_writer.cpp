#include "engine/metadata_writer.h"

#include "engine/maker_note.h"
#include "engine/tiff_bytes.h"
#include "engine/tiff_io.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace engine {

namespace {

// Of the first directory's EXIF tags, those that describe the photo rather
// than the file: the TIFF states its own layout, and the orientation,
// resolution and profile were checked and written already.
constexpr std::array<std::string_view, 10> kDescriptiveImageTags = {
    "ImageDescription", "Make",         "Model",     "Software",     "DateTime",
    "Artist",           "HostComputer", "Copyright", "DocumentName", "PageName",
};

bool IsCarriedOver(const Exiv2::Exifdatum& datum) {
    const std::string group = datum.groupName();
    const std::string name = datum.tagName();
    if (group == "Image") {
        return std::find(kDescriptiveImageTags.begin(), kDescriptiveImageTags.end(), name) !=
               kDescriptiveImageTags.end();
    }
    if (group == "Photo") {
        // The first three describe the JPEG's compressed data and its pixel
        // size, which the TIFF states for itself; libtiff 4.5 expects
        // GainControl with another type than EXIF gives it; the maker note
        // goes over only where its offsets can be kept true.
        return name != "ComponentsConfiguration" && name != "CompressedBitsPerPixel" &&
               name != "PixelXDimension" && name != "PixelYDimension" && name != "GainControl" &&
               name != "MakerNote";
    }
    return group == "GPSInfo";  // the thumbnail and everything else stays behind
}

bool IsRational(const Exiv2::Value& value) {
    return value.typeId() == Exiv2::unsignedRational || value.typeId() == Exiv2::signedRational;
}

bool IsWholeNumber(const Exiv2::Value& value) {
    switch (value.typeId()) {
        case Exiv2::unsignedByte:
        case Exiv2::unsignedShort:
        case Exiv2::unsignedLong:
        case Exiv2::signedByte:
        case Exiv2::signedShort:
        case Exiv2::signedLong:
            return true;
        default:
            return false;
    }
}

// Bytes that read as text or as nothing in particular: the same bytes in a
// field of text or of bytes are the same value.
bool IsBytes(const Exiv2::Value& value) {
    const Exiv2::TypeId type = value.typeId();
    return type == Exiv2::asciiString || type == Exiv2::undefined || type == Exiv2::unsignedByte;
}

std::vector<std::uint8_t> BytesOf(const Exiv2::Value& value) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(value.size()));
    value.copy(bytes.data(), Exiv2::littleEndian);
    return bytes;
}

// libtiff takes a rational as a floating-point number. The pair itself is set
// once the file is written, so a denominator of 0 (an unknown value, as some
// cameras write it) stands in as 0 until then.
double AsDouble(const Exiv2::Value& value, long n) {
    if (IsWholeNumber(value)) {
        return static_cast<double>(value.toLong(n));
    }
    const Exiv2::Rational r = value.toRational(n);
    if (r.second == 0) {
        return IsRational(value) ? 0.0 : value.toFloat(n);
    }
    if (value.typeId() == Exiv2::unsignedRational) {
        // exiv2 hands unsigned pairs over as signed numbers.
        return static_cast<double>(static_cast<std::uint32_t>(r.first)) /
               static_cast<std::uint32_t>(r.second);
    }
    return static_cast<double>(r.first) / r.second;
}

bool IsNegative(const Exiv2::Value& value, long n) {
    if (!IsRational(value)) {
        return AsDouble(value, n) < 0;
    }
    const Exiv2::Rational r = value.toRational(n);
    return value.typeId() == Exiv2::signedRational && r.first != 0 &&
           (r.first < 0) != (r.second < 0);
}

bool EveryNumberWithin(const Exiv2::Value& value, std::int64_t lowest, std::int64_t highest) {
    if (!IsWholeNumber(value)) {
        return false;
    }
    for (long i = 0; i < value.count(); ++i) {
        const std::int64_t number = value.toLong(i);
        if (number < lowest || number > highest) {
            return false;
        }
    }
    return true;
}

// An unsigned pair whose numbers a signed rational holds as they are.
bool FitsSignedRational(const Exiv2::Value& value) {
    constexpr auto kMaxSigned =
        static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    for (long i = 0; i < value.count(); ++i) {
        const Exiv2::Rational r = value.toRational(i);
        if (static_cast<std::uint32_t>(r.first) > kMaxSigned ||
            static_cast<std::uint32_t>(r.second) > kMaxSigned) {
            return false;
        }
    }
    return true;
}

// Whether every number of the value is itself in the field's type: a value
// that would be cut, wrapped or read with another sign is left out instead.
bool FitsFieldType(const Exiv2::Value& value, TIFFDataType type) {
    constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kUint32Max = std::numeric_limits<std::uint32_t>::max();
    switch (type) {
        case TIFF_BYTE:
        case TIFF_UNDEFINED:
            return IsBytes(value) || EveryNumberWithin(value, 0, 255);
        case TIFF_SBYTE:
            return EveryNumberWithin(value, -128, 127);
        case TIFF_SHORT:
            return EveryNumberWithin(value, 0, 65535);
        case TIFF_SSHORT:
            return EveryNumberWithin(value, -32768, 32767);
        case TIFF_LONG:
            return EveryNumberWithin(value, 0, kUint32Max);
        case TIFF_SLONG:
            return EveryNumberWithin(value, kInt32Min, kInt32Max);
        case TIFF_RATIONAL:
            if (value.typeId() == Exiv2::unsignedRational) {
                return true;
            }
            for (long i = 0; i < value.count(); ++i) {
                if (IsNegative(value, i)) {
                    return false;
                }
            }
            return value.typeId() == Exiv2::signedRational ||
                   EveryNumberWithin(value, 0, kUint32Max);
        case TIFF_SRATIONAL:
            return value.typeId() == Exiv2::signedRational ||
                   (value.typeId() == Exiv2::unsignedRational && FitsSignedRational(value)) ||
                   EveryNumberWithin(value, kInt32Min, kInt32Max);
        case TIFF_FLOAT:
        case TIFF_DOUBLE:
            return IsWholeNumber(value) || IsRational(value) ||
                   value.typeId() == Exiv2::tiffFloat || value.typeId() == Exiv2::tiffDouble;
        default:
            return false;
    }
}

// A value for a field of text: its bytes, ended by a NUL where they do not end
// in one. Bytes that stand for a number in the source are no text.
std::optional<std::vector<std::uint8_t>> TextOf(const Exiv2::Value& value) {
    if (!IsBytes(value)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> text = BytesOf(value);
    if (text.empty() || text.back() != 0) {
        text.push_back(0);
    }
    return text;
}

// The text as libtiff's setter takes it, up to its first NUL: a NUL within
// the text (EXIF's photographer NUL editor) stands as another byte until the
// file is written, when the text is set as it is.
std::string AsCString(const std::vector<std::uint8_t>& text) {
    std::string held(text.begin(), text.end() - 1);
    std::replace(held.begin(), held.end(), '\0', ' ');
    return held;
}

bool HasNulWithin(const std::vector<std::uint8_t>& text) {
    return std::find(text.begin(), text.end() - 1, 0) != text.end() - 1;
}

// Sets one EXIF value on the current directory in the form libtiff keeps for
// that tag; a tag libtiff does not know, and a value that its type cannot
// hold as it is, are left out.
bool SetExifValue(TIFF* tif, const Exiv2::Exifdatum& datum) {
    const auto tag = static_cast<std::uint32_t>(datum.tag());
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    const long count = datum.count();
    if (field == nullptr || count <= 0) {
        return false;
    }
    const Exiv2::Value& value = datum.value();
    const TIFFDataType type = TIFFFieldDataType(field);
    if (type == TIFF_ASCII) {
        const std::optional<std::vector<std::uint8_t>> text = TextOf(value);
        return text && TIFFSetField(tif, tag, AsCString(*text).c_str()) == 1;
    }
    if (!FitsFieldType(value, type)) {
        return false;
    }
    const int size = TIFFFieldSetGetSize(field);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(size) *
                                      static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        unsigned char* at =
            buffer.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
        const bool real = type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT ||
                          type == TIFF_DOUBLE;
        if (real && size == 4) {
            const auto v = static_cast<float>(AsDouble(value, i));
            std::memcpy(at, &v, 4);
        } else if (real && size == 8) {
            const double v = AsDouble(value, i);
            std::memcpy(at, &v, 8);
        } else if (size == 1) {
            *at = static_cast<unsigned char>(value.toLong(i));
        } else if (size == 2) {
            const auto v = static_cast<std::uint16_t>(value.toLong(i));
            std::memcpy(at, &v, 2);
        } else if (size == 4) {
            const auto v = static_cast<std::uint32_t>(value.toLong(i));
            std::memcpy(at, &v, 4);
        } else {
            return false;
        }
    }
    if (TIFFFieldPassCount(field) != 0) {
        if (TIFFFieldSetGetCountSize(field) == 4) {
            return TIFFSetField(tif, tag, static_cast<std::uint32_t>(count), buffer.data()) == 1;
        }
        return TIFFSetField(tif, tag, static_cast<int>(count), buffer.data()) == 1;
    }
    if (TIFFFieldWriteCount(field) == 1 && count == 1) {
        if (size == 1 || size == 2) {
            return TIFFSetField(tif, tag, static_cast<int>(value.toLong(0))) == 1;
        }
        if (type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT ||
            type == TIFF_DOUBLE) {
            return TIFFSetField(tif, tag, AsDouble(value, 0)) == 1;
        }
        return TIFFSetField(tif, tag, static_cast<std::uint32_t>(value.toLong(0))) == 1;
    }
    if (TIFFFieldWriteCount(field) == count) {
        return TIFFSetField(tif, tag, buffer.data()) == 1;
    }
    return false;
}

// True when libtiff took any of the values.
bool SetExifValues(TIFF* tif, const std::vector<Exiv2::Exifdatum>& data) {
    bool taken = false;
    for (const Exiv2::Exifdatum& datum : data) {
        taken = SetExifValue(tif, datum) || taken;
    }
    return taken;
}

bool SetMakerNote(TIFF* tif, const MakerNote& note) {
    const TIFFField* field = TIFFFindField(tif, EXIFTAG_MAKERNOTE, TIFF_ANY);
    const std::vector<std::uint8_t>& bytes = note.bytes();
    if (field == nullptr || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    if (TIFFFieldSetGetCountSize(field) == 4) {
        return TIFFSetField(tif, EXIFTAG_MAKERNOTE, static_cast<std::uint32_t>(bytes.size()),
                            bytes.data()) == 1;
    }
    return TIFFSetField(tif, EXIFTAG_MAKERNOTE, static_cast<int>(bytes.size()), bytes.data()) == 1;
}

// A rational value as the source stores it, or a whole number as a rational
// field holds it: over 1.
struct ExactRational {
    std::uint16_t tag = 0;
    bool isSigned = false;
    std::vector<std::uint32_t> numbers;  // numerator, denominator, numerator, ...
};

std::optional<ExactRational> ExactRationalOf(const Exiv2::Exifdatum& datum) {
    const Exiv2::Value& value = datum.value();
    if ((!IsRational(value) && !IsWholeNumber(value)) || datum.count() <= 0) {
        return std::nullopt;
    }
    const Exiv2::TypeId type = datum.typeId();
    const bool isSigned = type == Exiv2::signedRational || type == Exiv2::signedByte ||
                          type == Exiv2::signedShort || type == Exiv2::signedLong;
    ExactRational exact{static_cast<std::uint16_t>(datum.tag()), isSigned, {}};
    for (long i = 0; i < datum.count(); ++i) {
        if (IsWholeNumber(value)) {
            // A signed number keeps its 32 bits; ExactBytes reads them as signed.
            exact.numbers.push_back(static_cast<std::uint32_t>(value.toLong(i)));
            exact.numbers.push_back(1);
            continue;
        }
        // exiv2 hands unsigned pairs over as signed ones, bit for bit.
        const Exiv2::Rational r = value.toRational(i);
        exact.numbers.push_back(static_cast<std::uint32_t>(r.first));
        exact.numbers.push_back(static_cast<std::uint32_t>(r.second));
    }
    return exact;
}

// A text whose bytes libtiff's setter cannot take as they are: one with a NUL
// within it.
struct ExactText {
    std::uint16_t tag = 0;
    std::vector<std::uint8_t> bytes;  // the final NUL included
};

void CollectExactTexts(const std::vector<Exiv2::Exifdatum>& data, std::vector<ExactText>& into) {
    for (const Exiv2::Exifdatum& datum : data) {
        std::optional<std::vector<std::uint8_t>> text = TextOf(datum.value());
        if (text && HasNulWithin(*text)) {
            into.push_back({static_cast<std::uint16_t>(datum.tag()), std::move(*text)});
        }
    }
}

// Sets each text that libtiff wrote up to a NUL within it to its own bytes;
// false when one cannot be written or was not written at its full length.
bool WriteExactTexts(ByteFile& file, const std::vector<DirectoryEntry>& entries,
                     const std::vector<ExactText>& sources) {
    for (const DirectoryEntry& entry : entries) {
        const auto source =
            std::find_if(sources.begin(), sources.end(),
                         [&entry](const ExactText& t) { return t.tag == entry.tag; });
        if (source == sources.end() || entry.type != kTypeAscii) {
            continue;
        }
        if (entry.count != source->bytes.size() || !file.writeAt(entry.valueAt, source->bytes)) {
            return false;
        }
    }
    return true;
}

void CollectExactRationals(const std::vector<Exiv2::Exifdatum>& data,
                           std::vector<ExactRational>& into) {
    for (const Exiv2::Exifdatum& datum : data) {
        if (std::optional<ExactRational> exact = ExactRationalOf(datum)) {
            into.push_back(std::move(*exact));
        }
    }
}

// The source's pairs in the written entry's type and the file's byte order;
// none when that type cannot hold them as they are.
std::optional<std::vector<std::uint8_t>> ExactBytes(const ExactRational& source, std::uint16_t type,
                                                    std::uint64_t count, ByteOrder order) {
    if ((type != kTypeRational && type != kTypeSignedRational) ||
        count * 2 != source.numbers.size()) {
        return std::nullopt;
    }
    constexpr auto kMaxSigned =
        static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    std::vector<std::uint8_t> bytes(source.numbers.size() * 4);
    for (std::size_t i = 0; i < source.numbers.size(); i += 2) {
        std::uint32_t numerator = source.numbers[i];
        std::uint32_t denominator = source.numbers[i + 1];
        if (source.isSigned && type == kTypeRational) {
            // Only a value of zero or more reached the unsigned tag; -7/-10 is 7/10.
            std::int64_t n = static_cast<std::int32_t>(numerator);
            std::int64_t d = static_cast<std::int32_t>(denominator);
            if (d < 0) {
                n = -n;
                d = -d;
            }
            if (n < 0) {
                return std::nullopt;
            }
            numerator = static_cast<std::uint32_t>(n);
            denominator = static_cast<std::uint32_t>(d);
        } else if (!source.isSigned && type == kTypeSignedRational &&
                   (numerator > kMaxSigned || denominator > kMaxSigned)) {
            return std::nullopt;
        }
        PutU32(bytes, i * 4, numerator, order);
        PutU32(bytes, i * 4 + 4, denominator, order);
    }
    return bytes;
}

const ExactRational* SourceOf(const std::vector<ExactRational>& sources, std::uint16_t tag) {
    const auto found = std::find_if(sources.begin(), sources.end(),
                                    [tag](const ExactRational& r) { return r.tag == tag; });
    return found == sources.end() ? nullptr : &*found;
}

bool WriteExactRationals(ByteFile& file, const std::vector<DirectoryEntry>& entries,
                         const std::vector<ExactRational>& sources, ByteOrder order) {
    for (const DirectoryEntry& entry : entries) {
        const ExactRational* source = SourceOf(sources, entry.tag);
        if (source == nullptr) {
            continue;
        }
        const std::optional<std::vector<std::uint8_t>> exact =
            ExactBytes(*source, entry.type, entry.count, order);
        if (exact && !file.writeAt(entry.valueAt, *exact)) {
            return false;
        }
    }
    return true;
}

// The first directory's resolution is the source's EXIF value only when the
// JFIF header did not give another: it is set exactly where it reads the same.
bool WriteExactResolution(ByteFile& file, const std::vector<DirectoryEntry>& entries,
                          const std::vector<ExactRational>& sources, ByteOrder order) {
    for (const DirectoryEntry& entry : entries) {
        const ExactRational* source = SourceOf(sources, entry.tag);
        if (source == nullptr || source->numbers.size() != 2 || entry.count != 1 ||
            entry.type != kTypeRational) {
            continue;
        }
        std::array<std::uint8_t, 8> written{};
        if (!file.readAt(entry.valueAt, written)) {
            return false;
        }
        if (GetU32(written, 4, order) == 0 || source->numbers[1] == 0) {
            continue;
        }
        const double writtenValue =
            static_cast<double>(GetU32(written, 0, order)) / GetU32(written, 4, order);
        const double sourceValue = static_cast<double>(source->numbers[0]) / source->numbers[1];
        const std::optional<std::vector<std::uint8_t>> exact =
            ExactBytes(*source, entry.type, entry.count, order);
        // The float libtiff went through holds 24 bits.
        if (exact && std::abs(writtenValue - sourceValue) <= 1e-6 * std::abs(sourceValue) &&
            !file.writeAt(entry.valueAt, *exact)) {
            return false;
        }
    }
    return true;
}

// libtiff types the pointers to the EXIF and GPS directories IFD, a type that
// came after TIFF 6.0; EXIF itself and TIFF 6.0 readers (archives' checkers
// among them) expect LONG, which holds the same four bytes. BigTIFF's own
// pointer type, IFD8, is left as it is: no TIFF 6.0 reader opens a BigTIFF.
bool WritePointersAsLong(ByteFile& file, const std::vector<DirectoryEntry>& entries,
                         ByteOrder order) {
    for (const DirectoryEntry& entry : entries) {
        if ((entry.tag != kExifIfdTag && entry.tag != kGpsIfdTag) || entry.type != kTypeIfd ||
            entry.count != 1) {
            continue;
        }
        const std::array<std::uint8_t, 2> type = order == ByteOrder::Little
                                                     ? std::array<std::uint8_t, 2>{kTypeLong, 0}
                                                     : std::array<std::uint8_t, 2>{0, kTypeLong};
        if (!file.writeAt(entry.at + 2, type)) {
            return false;
        }
    }
    return true;
}

bool PlaceMakerNote(ByteFile& file, const std::vector<DirectoryEntry>& entries,
                    const MakerNote& note) {
    const auto written = std::find_if(entries.begin(), entries.end(), [](const DirectoryEntry& e) {
        return e.tag == kMakerNoteTag;
    });
    if (written == entries.end()) {
        return true;  // libtiff left it out
    }
    // A note whose offsets move with it cannot stand beyond classic TIFF's
    // 4 GiB; CameraTags leaves it out of a BigTIFF.
    if (written->count != note.bytes().size() ||
        (note.movesWithItsPlace() &&
         written->valueAt > std::numeric_limits<std::uint32_t>::max())) {
        return false;
    }
    return file.writeAt(written->valueAt,
                        note.placedAt(static_cast<std::uint32_t>(written->valueAt)));
}

// Which of the EXIF's camera directories are in doubt. exiv2 reads a directory
// once, under the name of the first pointer that leads to it, and skips it for
// every later one: a GPS directory that the EXIF pointer leads to as well comes
// out as EXIF tags of no known meaning, an Interop directory read as GPS gives
// a GPS position of "R98". What a directory two such pointers share really is
// cannot be told, so it is carried under neither. A pointer back to a
// directory above it (the Interop pointer to the EXIF directory) is one that
// exiv2 skips, and what it read there stays.
struct SharedDirectories {
    bool exif = false;
    bool gps = false;
};

SharedDirectories FindSharedDirectories(std::span<const std::uint8_t> tiff) {
    const std::optional<ExifReader> reader = ExifReader::Open(tiff);
    if (!reader) {
        return {};
    }
    const std::uint32_t first = reader->firstDirectory();
    const std::uint32_t next = reader->nextDirectory(first);
    const std::uint32_t exif = reader->pointer(first, kExifIfdTag).value_or(0);
    const std::uint32_t gps = reader->pointer(first, kGpsIfdTag).value_or(0);
    const std::uint32_t interop = exif != 0 ? reader->pointer(exif, kInteropIfdTag).value_or(0) : 0;
    const auto sharedWith = [](std::uint32_t place, std::initializer_list<std::uint32_t> others) {
        return place != 0 && std::find(others.begin(), others.end(), place) != others.end();
    };
    return {sharedWith(exif, {first, next, gps}), sharedWith(gps, {first, next, exif, interop})};
}

}  // namespace

struct CameraTags::Parsed {
    std::vector<Exiv2::Exifdatum> image;
    std::vector<Exiv2::Exifdatum> photo;
    std::vector<Exiv2::Exifdatum> gps;
    std::optional<MakerNote> makerNote;
    std::vector<ExactRational> exactImage;  // the resolution, where it came from the EXIF
    std::vector<ExactRational> exactPhoto;
    std::vector<ExactRational> exactGps;
    std::vector<ExactText> textImage;
    std::vector<ExactText> textPhoto;
    std::vector<ExactText> textGps;
    std::string xmp;
    std::vector<std::uint8_t> iptc;

    bool hasExifDirectory() const { return !photo.empty() || makerNote.has_value(); }
    bool needsCorrection() const {
        return hasExifDirectory() || !gps.empty() || !exactImage.empty() || !textImage.empty();
    }
};

namespace {

// Several pictures' metadata may be read at once; the XMP toolkit's own
// tables need a lock for that.
void LockXmpToolkit(void* data, bool lock) {
    auto* mutex = static_cast<std::mutex*>(data);
    lock ? mutex->lock() : mutex->unlock();
}

}  // namespace

void PrepareMetadataWriting() {
    static std::once_flag once;
    static std::mutex xmpToolkit;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(LockXmpToolkit, &xmpToolkit);
    });
}

CameraTags::CameraTags(const Picture& picture, TiffFormat format)
    : parsed_(std::make_unique<Parsed>()) {
    const CameraMetadata& camera = picture.camera;
    if (camera.empty()) {
        return;
    }
    PrepareMetadataWriting();
    if (!camera.exif.empty()) {
        try {
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, camera.exif.data(),
                                      static_cast<uint32_t>(camera.exif.size()));
            const SharedDirectories shared = FindSharedDirectories(camera.exif);
            for (const Exiv2::Exifdatum& datum : exif) {
                if (datum.groupName() == "Image" &&
                    (datum.tagName() == "XResolution" || datum.tagName() == "YResolution")) {
                    if (std::optional<ExactRational> exact = ExactRationalOf(datum)) {
                        parsed_->exactImage.push_back(std::move(*exact));
                    }
                }
                const std::string group = datum.groupName();
                if (!IsCarriedOver(datum) || (shared.exif && group == "Photo") ||
                    (shared.gps && group == "GPSInfo")) {
                    continue;
                }
                (group == "Image"   ? parsed_->image
                 : group == "Photo" ? parsed_->photo
                                    : parsed_->gps)
                    .push_back(datum);
            }
            CollectExactRationals(parsed_->photo, parsed_->exactPhoto);
            CollectExactRationals(parsed_->gps, parsed_->exactGps);
            CollectExactTexts(parsed_->image, parsed_->textImage);
            CollectExactTexts(parsed_->photo, parsed_->textPhoto);
            CollectExactTexts(parsed_->gps, parsed_->textGps);
            if (!shared.exif) {
                parsed_->makerNote = MakerNote::Find(camera.exif, kNativeByteOrder);
            }
            if (format == TiffFormat::Big && parsed_->makerNote &&
                parsed_->makerNote->movesWithItsPlace()) {
                parsed_->makerNote.reset();
            }
        } catch (...) {
            *parsed_ = Parsed{};  // an EXIF block that cannot be read is left out
        }
    }
    if (!camera.xmp.empty()) {
        try {
            Exiv2::XmpData xmp;
            if (Exiv2::XmpParser::decode(xmp, camera.xmp) == 0) {
                parsed_->xmp = camera.xmp;
            }
        } catch (...) {
        }
    }
    if (!camera.photoshop.empty()) {
        try {
            const Exiv2::byte* record = nullptr;
            uint32_t headerSize = 0;
            uint32_t dataSize = 0;
            Exiv2::IptcData iptc;
            if (Exiv2::Photoshop::locateIptcIrb(camera.photoshop.data(),
                                                static_cast<long>(camera.photoshop.size()), &record,
                                                &headerSize, &dataSize) == 0 &&
                Exiv2::IptcParser::decode(iptc, record + headerSize, dataSize) == 0 &&
                !iptc.empty()) {
                parsed_->iptc.assign(record + headerSize, record + headerSize + dataSize);
            }
        } catch (...) {
        }
    }
}

CameraTags::~CameraTags() = default;

void CameraTags::setInFirstDirectory(TIFF* tif) const {
    for (const Exiv2::Exifdatum& datum : parsed_->image) {
        SetExifValue(tif, datum);
    }
    if (!parsed_->xmp.empty()) {
        TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(parsed_->xmp.size()),
                     parsed_->xmp.data());
    }
    if (!parsed_->iptc.empty()) {
        // libtiff counts this tag's data in bytes or in 32-bit words, by version.
        const TIFFField* field = TIFFFindField(tif, TIFFTAG_RICHTIFFIPTC, TIFF_ANY);
        if (field != nullptr && TIFFFieldSetGetSize(field) == 4) {
            std::vector<std::uint32_t> words((parsed_->iptc.size() + 3) / 4, 0);
            std::memcpy(words.data(), parsed_->iptc.data(), parsed_->iptc.size());
            TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, static_cast<std::uint32_t>(words.size()),
                         words.data());
        } else if (field != nullptr) {
            TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC,
                         static_cast<std::uint32_t>(parsed_->iptc.size()), parsed_->iptc.data());
        }
    }
    if (parsed_->hasExifDirectory()) {
        TIFFSetField(tif, TIFFTAG_EXIFIFD, std::uint64_t{0});
    }
    if (!parsed_->gps.empty()) {
        TIFFSetField(tif, TIFFTAG_GPSIFD, std::uint64_t{0});
    }
}

bool CameraTags::writeDirectories(TIFF* tif, tdir_t page) const {
    if (!parsed_->hasExifDirectory() && parsed_->gps.empty()) {
        return true;
    }
    std::uint64_t exifOffset = 0;
    std::uint64_t gpsOffset = 0;
    bool ok = true;
    // libtiff refuses to write a directory without entries (as "Out of
    // memory"): one where it took none of the values is left out.
    if (parsed_->hasExifDirectory()) {
        ok = TIFFCreateEXIFDirectory(tif) == 0;
        bool taken = SetExifValues(tif, parsed_->photo);
        if (parsed_->makerNote && SetMakerNote(tif, *parsed_->makerNote)) {
            taken = true;
        }
        ok = ok && (!taken || TIFFWriteCustomDirectory(tif, &exifOffset) == 1);
        TIFFFreeDirectory(tif);  // libtiff 4.5 would keep this directory's values for good
    }
    if (ok && !parsed_->gps.empty()) {
        ok = TIFFCreateGPSDirectory(tif) == 0;
        const bool taken = SetExifValues(tif, parsed_->gps);
        ok = ok && (!taken || TIFFWriteCustomDirectory(tif, &gpsOffset) == 1);
        TIFFFreeDirectory(tif);
    }
    if (TIFFSetDirectory(tif, page) != 1) {
        return false;
    }
    if (parsed_->hasExifDirectory()) {
        ok&& exifOffset != 0 ? TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset)
                             : TIFFUnsetField(tif, TIFFTAG_EXIFIFD);
    }
    if (!parsed_->gps.empty()) {
        ok&& gpsOffset != 0 ? TIFFSetField(tif, TIFFTAG_GPSIFD, gpsOffset)
                            : TIFFUnsetField(tif, TIFFTAG_GPSIFD);
    }
    return TIFFRewriteDirectory(tif) == 1 && ok;
}

bool CameraTags::correctWrittenValues(ByteFile& file, std::uint32_t page) const {
    const Parsed& parsed = *parsed_;
    if (!parsed.needsCorrection()) {
        return true;
    }
    ByteOrder order{};
    DirectoryShape shape;
    const std::optional<std::uint64_t> firstAt = ReadTiffHeader(file, order, shape);
    if (!firstAt) {
        return false;
    }
    // The maker note was judged for a file in the machine's order.
    if (parsed.makerNote && order != kNativeByteOrder) {
        return false;
    }
    std::vector<DirectoryEntry> first;
    std::uint64_t next = 0;
    std::uint64_t pageAt = *firstAt;
    for (std::uint32_t earlier = 0; earlier < page; ++earlier) {
        if (!ReadTiffDirectory(file, pageAt, order, shape, first, pageAt)) {
            return false;
        }
    }
    if (!ReadTiffDirectory(file, pageAt, order, shape, first, next) ||
        !WriteExactResolution(file, first, parsed.exactImage, order) ||
        !WriteExactTexts(file, first, parsed.textImage) ||
        !WritePointersAsLong(file, first, order)) {
        return false;
    }
    std::vector<DirectoryEntry> entries;
    for (const DirectoryEntry& pointer : first) {
        if (pointer.tag == kExifIfdTag &&
            (!ReadTiffDirectory(file, pointer.value, order, shape, entries, next) ||
             !WriteExactRationals(file, entries, parsed.exactPhoto, order) ||
             !WriteExactTexts(file, entries, parsed.textPhoto) ||
             (parsed.makerNote && !PlaceMakerNote(file, entries, *parsed.makerNote)))) {
            return false;
        }
        if (pointer.tag == kGpsIfdTag &&
            (!ReadTiffDirectory(file, pointer.value, order, shape, entries, next) ||
             !WriteExactRationals(file, entries, parsed.exactGps, order) ||
             !WriteExactTexts(file, entries, parsed.textGps))) {
            return false;
        }
    }
    return true;
}

}  // namespace engine
