/*
 * Tests how a JPEG's metadata reaches the TIFF the engine writes: camera EXIF and GPS, XMP and
 * IPTC, rationals, maker notes, damaged directory links and value types, and also how failed
 * writes and cut files are reported. Helpers in the anonymous namespace build EXIF blocks from
 * field lists (CameraExif, the maker-note builders, BentExif), wrap them in JPEGs, decode and
 * re-encode them, and read the results back either through exiv2 or byte by byte through
 * TiffStructure. QTest calls init before each test slot, giving it a fresh temporary folder with
 * photo.jpg and photo.tiff paths. A slot with a _data twin runs once per row of that twin,
 * fetching the row's columns. Most tests decode, then encode, then inspect; ConvertedTiff and the
 * libtiff failure test drive TiffFileWriter directly through begin, writeStrip and finish.
 */
#include "engine/jpeg_decoder.h"
#include "engine/metadata_writer.h"
#include "engine/tiff_bytes.h"
#include "engine/tiff_decoder.h"
#include "engine/tiff_encoder.h"
#include "engine/tiff_io.h"
#include "engine/tiff_strips.h"
#include "platform/runtime_error.h"
#include "support/file_size_limit.h"
#include "support/jpeg_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

// Camera metadata as a photo carries it, written onto a JPEG with exiv2.
void AddCameraMetadata(const QString& jpegPath) {
    // readMetadata comes before the edits so they start from the file's existing metadata;
    // writeMetadata at the end puts the EXIF, XMP and IPTC back into the file on disk.
    auto image = Exiv2::ImageFactory::open(jpegPath.toStdString());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Orvandel Test Camera";
    exif["Exif.Image.Model"] = "TC-1";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:07:14 18:30:05";
    exif["Exif.Photo.ExposureTime"] = Exiv2::Rational(1, 250);
    exif["Exif.Photo.LensModel"] = "35mm f/2";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::URationalValue latitude;
    // Degrees, minutes and seconds as three unsigned rationals, 48/1, 51/1 and 2414/100, the
    // seconds to hundredths; the test later expects exactly these pairs back, not reduced
    // fractions.
    latitude.read("48/1 51/1 2414/100");
    exif["Exif.GPSInfo.GPSLatitude"] = latitude;
    exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    // Embeds a small JPEG as the EXIF thumbnail; the size comes from a second MakeJpeg({}) call,
    // which relies on that call giving the same bytes each time. The test later expects no
    // Thumbnail group in the TIFF.
    Exiv2::ExifThumb(exif).setJpegThumbnail(
        reinterpret_cast<const Exiv2::byte*>(testing::MakeJpeg({}).constData()),
        static_cast<long>(testing::MakeJpeg({}).size()));
    image->xmpData()["Xmp.dc.subject"] = "lake";
    image->iptcData()["Iptc.Application2.Keywords"] = "sunset";
    image->writeMetadata();
}

std::string Value(const Exiv2::ExifData& exif, const char* key) {
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    return found == exif.end() ? std::string("<none>") : found->toString();
}

using Pairs = std::vector<std::pair<int, int>>;

// A rational value's numerators and denominators as the file stores them.
Pairs RationalPairs(const Exiv2::ExifData& exif, const char* key) {
    Pairs pairs;
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    // The found check sits in the loop condition, so a missing key gives an empty list without
    // touching end(); each element becomes a numerator and denominator pair, signed rationals
    // keeping their sign.
    for (long i = 0; found != exif.end() && i < found->count(); ++i) {
        pairs.push_back(found->toRational(i));
    }
    return pairs;
}

// Parses a whole file held in memory, JPEG or TIFF alike, as exiv2 picks the format from the
// bytes; the ExifData is returned by value so it outlives the image.
Exiv2::ExifData ExifOf(const QByteArray& file) {
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()),
                                           static_cast<long>(file.size()));
    image->readMetadata();
    return image->exifData();
}

QByteArray Ascii(const char* text, int size = 0) {
    // Text plus its NUL, padded with NULs up to size; a smaller size does not cut it.
    // Ascii("FINE", 12) is FINE and eight NULs, 12 bytes, while Ascii("N") is 2 bytes.
    return QByteArray(text, static_cast<int>(std::strlen(text)) + 1).leftJustified(size, '\0');
}

testing::TiffField AsciiField(std::uint16_t tag, const char* text) {
    const QByteArray value = Ascii(text);
    // The count includes the NUL, as TIFF ASCII counts do: AsciiField(0x0001, "N") has count 2.
    return {tag, engine::kTypeAscii, static_cast<std::uint32_t>(value.size()), value};
}

testing::TiffField RationalField(std::uint16_t tag, std::uint16_t type,
                                 const std::vector<std::uint32_t>& numbers, bool big = false) {
    // numbers holds numerator and denominator in turn, so the count is half its length: {48, 1,
    // 51, 1, 2414, 100} is three rationals, each number written as 4 bytes in the order big
    // chooses.
    return {tag, type, static_cast<std::uint32_t>(numbers.size() / 2),
            testing::TiffNumbers(numbers, 4, big)};
}

// A camera's EXIF: rationals in each directory, one of them negative, one
// with both signs flipped, and the maker note when given.
testing::ExifTree CameraExif(std::optional<testing::TiffField> makerNote = std::nullopt,
                             bool big = false) {
    // The rationals are written in the same byte order as tree.bigEndian, so a big-endian tree is
    // big-endian throughout.
    testing::ExifTree tree;
    tree.bigEndian = big;
    tree.first = {AsciiField(0x010F, "Canon"), AsciiField(0x0110, "Canon EOS ORVANDEL"),
                  RationalField(0x011A, engine::kTypeRational, {720000, 10000}, big),
                  RationalField(0x011B, engine::kTypeRational, {720000, 10000}, big)};
    // Without a maker note this directory has seven entries; the given note makes eight.
    // ApertureValue's {1, 0} has a zero denominator that rationals_keep_numerator_and_denominator
    // expects back as 1/0, and -7 is stored as its 32-bit two's-complement pattern.
    tree.exif = {
        RationalField(0x829A, engine::kTypeRational, {1, 80}, big),
        RationalField(0x829D, engine::kTypeRational, {56, 10}, big),
        RationalField(0x9201, engine::kTypeSignedRational, {6321928, 1000000}, big),
        RationalField(0x9202, engine::kTypeRational, {1, 0}, big),  // unknown, as some cameras say
        RationalField(0x9204, engine::kTypeSignedRational, {static_cast<std::uint32_t>(-7), 10},
                      big),
        RationalField(0x920A, engine::kTypeRational, {2450, 100}, big),
        // An unsigned tag written with the signs of both numbers flipped.
        RationalField(0xA215, engine::kTypeSignedRational,
                      {static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-250)}, big)};
    if (makerNote) {
        tree.exif.push_back(*makerNote);
    }
    // GPS: reference N, latitude 48° 51' 24.14", altitude 3456/10, that is 345.6, and the time
    // 18:30:05 as three whole rationals.
    tree.gps = {AsciiField(0x0001, "N"),
                RationalField(0x0002, engine::kTypeRational, {48, 1, 51, 1, 2414, 100}, big),
                RationalField(0x0006, engine::kTypeRational, {3456, 10}, big),
                RationalField(0x0007, engine::kTypeRational, {18, 1, 30, 1, 5, 1}, big)};
    return tree;
}

// A maker note as Canon writes it: an IFD whose values follow it, their
// offsets counted from the EXIF's TIFF header, and a footer recording where
// the note stands. A stray note has one value before its own start.
QByteArray CanonNote(std::uint32_t position, bool big, bool stray) {
    // Five fields; four exceed 4 bytes and go after the directory, while 0x0010, a single long,
    // stays inside its entry.
    const std::vector<testing::TiffField> fields = {
        {0x0001, engine::kTypeShort, 6, testing::TiffNumbers({0, 2, 0, 3, 1, 5}, 2, big)},
        {0x0006, engine::kTypeAscii, 24, Ascii("Canon EOS ORVANDEL", 24)},
        {0x0009, engine::kTypeAscii, 32, Ascii("Orvandel Owner", 32)},
        {0x0010, engine::kTypeLong, 1, testing::TiffNumbers({0x80000001}, 4, big)},
        // Preview information: size, quality, length, width, height and the
        // start of a preview that follows the JPEG's picture.
        {0x00B6, engine::kTypeLong, 6,
         testing::TiffNumbers({24, 2, 320236, 1536, 1024, 2078356}, 4, big)},
    };
    QByteArray values;
    // The IFD starts with its entry count as a 2-byte number, then 12 bytes per entry, then a
    // 4-byte next link.
    QByteArray note = testing::TiffNumbers({static_cast<std::uint32_t>(fields.size())}, 2, big);
    // Values begin right after the directory, 2 + 12 × 5 + 4 = 66 bytes into the note. Each offset
    // is position + 66 + bytes already stored, so the shorts land at 66, the first text at 78, the
    // second at 102 and the preview information at 134, all added to position.
    const auto valuesAt = static_cast<std::uint32_t>(2 + 12 * fields.size() + 4);
    for (const testing::TiffField& field : fields) {
        note += testing::TiffNumbers({field.tag, field.type}, 2, big) +
                testing::TiffNumbers({field.count}, 4, big);
        // Values of 4 bytes or fewer sit in the entry's value field, as TIFF lays them out, and
        // take no room after the directory.
        if (field.value.size() <= 4) {
            note += field.value;
            continue;
        }
        const auto offset = static_cast<std::uint32_t>(position + valuesAt + values.size());
        // In a stray note only the first out-of-line value, the shorts, points at offset 8; later
        // ones keep their true offsets because values is no longer empty by then.
        note += testing::TiffNumbers({stray && values.isEmpty() ? 8 : offset}, 4, big);
        values += field.value;
    }
    // A zero next link closes the directory, then come the 92 value bytes the offsets above
    // already counted.
    note += testing::TiffNumbers({0}, 4, big) + values;
    // The footer is a byte-order mark in the note's own order plus the position, 8 bytes, so the
    // note is 66 + 92 + 8 = 166 bytes for any position and a size taken at position 0 holds
    // wherever it is placed.
    return note + (big ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4)) +
           testing::TiffNumbers({position}, 4, big);
}

testing::TiffField CanonNoteField(bool big = false, bool stray = false) {
    // The note is built at position 0 for its size and bytes; the lambda rebuilds it for any other
    // position with the same big and stray choices captured, so its offsets and footer can match
    // where it lands.
    const QByteArray note = CanonNote(0, big, stray);
    return {0x927C, engine::kTypeUndefined, static_cast<std::uint32_t>(note.size()), note,
            [big, stray](std::uint32_t position) { return CanonNote(position, big, stray); }};
}

// Nikon's newer notes hold a TIFF header of their own, and their offsets count
// from it.
testing::TiffField NikonNoteField() {
    // No footer and no position-dependent bytes here, so unlike the IFD-style note the field
    // carries no rebuild function and its bytes stay the same wherever it is placed.
    const QByteArray note = QByteArray("Nikon\0\x02\x10\0\0II*\0\x08\0\0\0", 18) +
                            testing::TiffNumbers({2, 0x0001, 7}, 2) + testing::TiffNumbers({4}, 4) +
                            QByteArray("0210") + testing::TiffNumbers({0x0004, 2}, 2) +
                            testing::TiffNumbers({12, 38, 0}, 4) + Ascii("FINE", 12);
    return {0x927C, engine::kTypeUndefined, static_cast<std::uint32_t>(note.size()), note};
}

QByteArray JpegWithExif(const QByteArray& app1) {
    testing::JpegSpec spec;
    // Only the APP1 payload is set; the rest of the JPEG comes from JpegSpec's defaults.
    spec.exif = app1;
    return testing::MakeJpeg(spec);
}

engine::Picture Decoded(const QByteArray& jpeg) {
    return engine::DecodeJpeg({reinterpret_cast<const std::uint8_t*>(jpeg.constData()),
                               static_cast<std::size_t>(jpeg.size())});
}

QByteArray Encoded(const engine::Picture& picture) {
    // EncodeTiff builds the whole TIFF in memory, so tests inspect it without touching disk; the
    // QByteArray constructor copies the vector's bytes.
    const std::vector<std::uint8_t> tiff = engine::EncodeTiff(picture);
    return {reinterpret_cast<const char*>(tiff.data()), static_cast<qsizetype>(tiff.size())};
}

// Reads a TIFF structure entry by entry, as a reader would.
class TiffStructure {
public:
    // The byte order is fixed once from the first two bytes: "MM" means big-endian, anything else
    // is read as little-endian.
    explicit TiffStructure(QByteArray tiff)
        : tiff_(std::move(tiff)), big_(tiff_.startsWith("MM")) {}

    // A read past the end gives 0 instead of failing, so a cut or bent structure reads as missing
    // entries and directories rather than crashing the test.
    std::uint32_t u16(qsizetype at) const {
        if (at + 2 > tiff_.size()) {
            return 0;
        }
        return big_ ? qFromBigEndian<quint16>(tiff_.constData() + at)
                    : qFromLittleEndian<quint16>(tiff_.constData() + at);
    }
    std::uint32_t u32(qsizetype at) const {
        if (at + 4 > tiff_.size()) {
            return 0;
        }
        return big_ ? qFromBigEndian<quint32>(tiff_.constData() + at)
                    : qFromLittleEndian<quint32>(tiff_.constData() + at);
    }
    // Where the entry stands; 0 without it.
    std::uint32_t entryAt(std::uint32_t ifd, std::uint16_t tag) const {
        // An ifd of 0 means no directory and yields no entries; entry i sits at ifd + 2 + 12 × i,
        // and the first matching tag wins.
        for (std::uint32_t i = 0; ifd != 0 && i < u16(ifd); ++i) {
            if (u16(ifd + 2 + 12 * i) == tag) {
                return ifd + 2 + 12 * i;
            }
        }
        return 0;
    }
    // The entry's value field (the value, or the offset to it); 0 without the entry.
    std::uint32_t valueField(std::uint32_t ifd, std::uint16_t tag,
                             std::uint32_t* count = nullptr) const {
        const std::uint32_t entry = entryAt(ifd, tag);
        // count is filled only when the entry exists and the caller passed a pointer; otherwise it
        // keeps the caller's value.
        if (entry != 0 && count != nullptr) {
            *count = u32(entry + 4);
        }
        return entry == 0 ? 0 : u32(entry + 8);
    }
    // u32(4) is the first directory's offset from the header and 0x8769 the standard EXIF pointer
    // tag, so this is 0 when either is missing.
    std::uint32_t exifDirectory() const { return valueField(u32(4), 0x8769); }

    // A maker note's offset from the TIFF header and its bytes; a default Note means the EXIF
    // directory has no 0x927C entry.
    struct Note {
        std::uint32_t position = 0;
        QByteArray bytes;
    };
    Note makerNote() const {
        std::uint32_t size = 0;
        // An undefined-type note counts its length in bytes, and the notes built here are far over
        // 4 bytes, so the value field is their offset.
        const std::uint32_t position = valueField(exifDirectory(), 0x927C, &size);
        return position == 0 ? Note{} : Note{position, tiff_.mid(position, size)};
    }

    // An entry as the file holds it: type, count and the value's own bytes.
    struct Written {
        std::uint32_t type = 0;  // 0: no such entry
        std::uint32_t count = 0;
        QByteArray bytes;
    };
    Written written(std::uint32_t ifd, std::uint16_t tag) const {
        const std::uint32_t entry = entryAt(ifd, tag);
        if (entry == 0) {
            return {};
        }
        // Byte size per TIFF type code 1 to 13: 1 for BYTE, ASCII, SBYTE and UNDEFINED, 2 for
        // SHORT and SSHORT, 4 for LONG, SLONG, FLOAT and IFD, 8 for RATIONAL, SRATIONAL and
        // DOUBLE.
        constexpr int kTypeSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
        const std::uint32_t type = u16(entry + 2);
        const std::uint32_t count = u32(entry + 4);
        // A type code past the table gives size 0 and so empty bytes, while type and count are
        // still reported as written.
        const qsizetype size =
            type < std::size(kTypeSizes) ? kTypeSizes[type] * qsizetype{count} : 0;
        // Values up to 4 bytes come from the entry: an orientation SHORT of count 1 gives the 2
        // bytes at entry + 8. Larger ones follow the offset: one RATIONAL, 8 bytes, is read at
        // u32(entry + 8).
        return {type, count, tiff_.mid(size <= 4 ? entry + 8 : u32(entry + 8), size)};
    }

private:
    QByteArray tiff_;
    // Keep tiff_ declared before big_: members are initialized in declaration order and big_'s
    // initializer reads tiff_.
    bool big_;
};

// The camera's EXIF (little-endian) with its directory pointers bent as a
// damaged file may hold them.
class BentExif {
public:
    // app1_ is a 6-byte EXIF header followed by the TIFF, so each TIFF offset sits 6 bytes later
    // in app1_; the edits below add that 6.
    BentExif() : app1_(testing::ExifBlock(CameraExif())) {}

    // Adds an Interop directory reading as a GPS position reference, "R98".
    BentExif& withInterop() {
        testing::ExifTree tree = CameraExif();
        // The Interop pointer goes in with value 0 so the block is laid out with its entry; the
        // real target is written once the appended directory's offset is known.
        tree.exif.push_back({0xA005, engine::kTypeLong, 1, testing::TiffNumbers({0}, 4)});
        app1_ = testing::ExifBlock(tree);
        // The new directory is appended at the block's end; as a TIFF offset that is app1_.size()
        // − 6, the header left out.
        const auto interop = static_cast<std::uint32_t>(app1_.size() - 6);
        // One entry: count 1, tag 0x0001, type 2 (ASCII), count 4, the 4 text bytes inline, then a
        // zero next link, 18 bytes in all.
        app1_ += testing::TiffNumbers({1, 0x0001, 2}, 2) + testing::TiffNumbers({4}, 4) +
                 QByteArray("R98\0", 4) + testing::TiffNumbers({0}, 4);
        // point re-reads the rebuilt app1_, so the EXIF directory is looked up in the new block.
        return point(structure().exifDirectory(), 0xA005, interop);
    }
    // Lists the GPS pointer before the EXIF pointer, so that it is followed first.
    BentExif& gpsPointerFirst() {
        // Both pointer entries are found in the first directory and turned into app1_ positions by
        // adding the 6-byte header.
        const std::uint32_t exif = 6 + structure().entryAt(first(), 0x8769);
        const std::uint32_t gps = 6 + structure().entryAt(first(), 0x8825);
        const QByteArray exifEntry = app1_.mid(exif, 12);
        // Swaps the two 12-byte entries whole, tag, type, count and target together, so each
        // pointer keeps its target and only their order changes.
        app1_.replace(exif, 12, app1_.mid(gps, 12));
        app1_.replace(gps, 12, exifEntry);
        return *this;
    }
    // Links the EXIF directory as the directory after the first, where a
    // thumbnail's directory would be.
    BentExif& nextAtExif() {
        // The next link follows the last entry, at first + 2 + 12 × count as a TIFF offset, plus 6
        // in app1_.
        const std::uint32_t next = 6 + first() + 2 + 12 * structure().u16(first());
        app1_.replace(next, 4, testing::TiffNumbers({directory(0x8769)}, 4));
        return *this;
    }
    // Aims the EXIF pointer at the GPS directory, so two pointers reach one directory.
    BentExif& exifAtGps() { return point(first(), 0x8769, directory(0x8825)); }
    // Aims the GPS pointer at the EXIF directory instead.
    BentExif& gpsAtExif() { return point(first(), 0x8825, directory(0x8769)); }
    // withInterop must run first; without an 0xA005 entry valueField gives 0 and the GPS pointer
    // is set to 0.
    BentExif& gpsAtInterop() {
        return point(first(), 0x8825, structure().valueField(directory(0x8769), 0xA005));
    }

    const QByteArray& app1() const { return app1_; }

private:
    // Each call parses a fresh copy of the current bytes, so a lookup after an edit sees that
    // edit.
    TiffStructure structure() const { return TiffStructure(app1_.mid(6)); }
    std::uint32_t first() const { return structure().u32(4); }
    std::uint32_t directory(std::uint16_t pointer) const {
        return structure().valueField(first(), pointer);
    }
    // Overwrites the pointer entry's 4-byte value field at entry + 8; the entry must exist in ifd.
    BentExif& point(std::uint32_t ifd, std::uint16_t pointer, std::uint32_t target) {
        app1_.replace(6 + structure().entryAt(ifd, pointer) + 8, 4,
                      testing::TiffNumbers({target}, 4));
        return *this;
    }

    QByteArray app1_;
};

// What exiv2 decodes of a Canon maker note, field by field.
std::vector<std::pair<std::string, std::string>> CanonFields(const Exiv2::ExifData& exif) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const Exiv2::Exifdatum& datum : exif) {
        // rfind at position 0 tests that the group name starts with the prefix, taking every
        // subgroup exiv2 makes of the note, kept in exiv2's order for an ordered comparison.
        if (datum.groupName().rfind("Canon", 0) == 0) {
            fields.emplace_back(datum.key(), datum.toString());
        }
    }
    return fields;
}

// Bytes in memory whose reads or writes fail on request.
class FailingFile final : public engine::ByteFile {
public:
    FailingFile(std::vector<std::uint8_t>& bytes, bool failReads, bool failWrites)
        : file_(bytes), failReads_(failReads), failWrites_(failWrites) {}
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        // The flag is checked first, so a failing read returns false without reaching the bytes;
        // writes behave the same way.
        return !failReads_ && file_.readAt(offset, into);
    }
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return !failWrites_ && file_.writeAt(offset, bytes);
    }

private:
    engine::MemoryByteFile file_;
    bool failReads_;
    bool failWrites_;
};

// Compares the engine's TIFF decode with libjpeg's own decode of the JPEG: equal means the
// conversion changed no pixel, whatever became of the metadata.
bool SamePixels(const QString& jpegPath, const QString& tiffPath) {
    const QByteArray tiff = testing::ReadFile(tiffPath);
    const engine::Picture picture =
        engine::DecodeTiff({reinterpret_cast<const std::uint8_t*>(tiff.constData()),
                            static_cast<std::size_t>(tiff.size())});
    return std::ranges::equal(picture.pixels,
                              testing::DecodeWithLibjpeg(testing::ReadFile(jpegPath)).pixels);
}

// An APP1 segment holding an XMP packet, as cameras and editors write it.
QByteArray XmpSegment(const char* subject) {
    // The namespace identifier plus its NUL is 29 bytes, which is why that part takes an explicit
    // length.
    const QByteArray payload =
        QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) +
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:subject><rdf:Bag>"
        "<rdf:li>" +
        QByteArray(subject) +
        "</rdf:li></rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>"
        "<?xpacket end=\"w\"?>";
    // A JPEG segment length counts its own two bytes but not the marker, and is stored high byte
    // first; the payload must stay within 65533 bytes for it to fit.
    const auto length = static_cast<int>(payload.size() + 2);
    return QByteArray("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
           static_cast<char>(length & 0xFF) + payload;
}

// A photo's TIFF as a conversion writes it, with the metadata asked for, in
// the format given.
QByteArray ConvertedTiff(const QString& folder, bool icc, bool xmp, engine::TiffFormat format) {
    testing::JpegSpec spec;
    // Each converted TIFF gets the camera EXIF, GPS and the IFD-style maker note, and an ICC
    // profile and XMP packet as asked.
    spec.exif = testing::ExifBlock(CameraExif(CanonNoteField()));
    if (icc) {
        spec.icc = testing::IccProfile("RGB ");
    }
    if (xmp) {
        spec.extraSegmentsRaw = XmpSegment("lake");
    }
    const engine::Picture picture = Decoded(testing::MakeJpeg(spec));
    const QString target = folder + QStringLiteral("/converted.tiff");
    // Writes converted.tiff, a file of its own, so the test can keep photo.tiff for the cut or
    // bent copy.
    engine::TiffFileWriter writer(target, {});
    // begin, then every strip in index order, then finish: libtiff_failure_is_told_by_libtiff
    // shows finish failing when a strip comes out of order or strips are missing.
    writer.begin(picture, format);
    const engine::TiffStrips strips = engine::CompressPixels(picture);
    for (std::uint32_t strip = 0; strip < strips.strips.size(); ++strip) {
        writer.writeStrip(strip, strips.strips[strip]);
    }
    writer.finish();
    return testing::ReadFile(target);
}

// Numbers in the byte order of the TIFFs written here: the machine's own.
QByteArray Numbers(const std::vector<std::uint32_t>& numbers, int size) {
    // TiffNumbers takes a big-endian flag, so passing whether the native order is big lays the
    // numbers out as the engine's TIFFs do.
    return testing::TiffNumbers(numbers, size, engine::kNativeByteOrder == engine::ByteOrder::Big);
}

// The TIFF with the GPS position's offset bent to run 4 bytes past its end;
// empty when it has no such value.
QByteArray WithGpsValueBeyondTheEnd(QByteArray tiff, const QString& folder) {
    const QString path = folder + QStringLiteral("/located.tiff");
    // toff_t matches the offset width libtiff writes for TIFFTAG_GPSIFD, in classic TIFF and
    // BigTIFF alike.
    toff_t gps = 0;
    {
        // libtiff reads from a path, so the bytes go to disk first; a failed write or parse
        // returns an empty array, which the caller rejects.
        if (!testing::WriteFile(path, tiff)) {
            return {};
        }
        // The handle lives in this block only, so it is closed as soon as the GPS offset has been
        // read.
        const engine::TiffHandle tif(TIFFOpen(QFile::encodeName(path).constData(), "r"));
        if (!tif || TIFFGetField(tif.get(), TIFFTAG_GPSIFD, &gps) != 1) {
            return {};
        }
    }
    // 43 is the BigTIFF version number at byte 2; classic TIFF has 42.
    const bool big = tiff.at(2) == 43;
    // BigTIFF entries are 20 bytes with the value field at 12 and an 8-byte entry count; classic
    // ones are 12 bytes with the value at 8 and a 2-byte count.
    const qsizetype entrySize = big ? 20 : 12;
    const qsizetype fieldAt = big ? 12 : 8;
    // Reads 2, 4 or 8 bytes in native order, the order the engine wrote this TIFF in; any size but
    // 2 or 4 reads 8.
    const auto number = [&tiff](qsizetype at, int size) -> std::uint64_t {
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(tiff.constData()),
                              static_cast<std::size_t>(tiff.size()));
        const auto where = static_cast<std::size_t>(at);
        constexpr engine::ByteOrder order = engine::kNativeByteOrder;
        return size == 2   ? engine::GetU16(bytes, where, order)
               : size == 4 ? engine::GetU32(bytes, where, order)
                           : engine::GetU64(bytes, where, order);
    };
    // Entries start after the directory's count, 2 bytes in classic TIFF, 8 in BigTIFF.
    const auto first = static_cast<qsizetype>(gps) + (big ? 8 : 2);
    const auto count = static_cast<qsizetype>(number(static_cast<qsizetype>(gps), big ? 8 : 2));
    for (qsizetype at = first; at < first + count * entrySize; at += entrySize) {
        if (number(at, 2) == 0x0002) {  // GPSLatitude: three rationals, never in the entry
            // Three rationals fill 24 bytes, so starting 20 before the end leaves 4 past it: in a
            // 5000-byte file the value would span bytes 4980 to 5003, the last byte being 4999.
            const auto beyond = static_cast<std::uint32_t>(tiff.size() - 20);
            const bool little = engine::kNativeByteOrder == engine::ByteOrder::Little;
            // A BigTIFF offset is 8 bytes, built from two 32-bit words, the value low and 0 high;
            // the low word comes first on a little-endian machine and second on a big-endian one.
            const std::vector<std::uint32_t> offset =
                !big ? std::vector<std::uint32_t>{beyond}
                     : (little ? std::vector<std::uint32_t>{beyond, 0}
                               : std::vector<std::uint32_t>{0, beyond});
            // Only the value field changes; tag, type and count stay, so the entry still claims
            // three rationals.
            tiff.replace(at + fieldAt, big ? 8 : 4, Numbers(offset, 4));
            return tiff;
        }
    }
    // No GPSLatitude entry: the empty result fails the caller's check.
    return {};
}

// A JPEG's EXIF block, made of the first directory's fields and the EXIF
// directory's.
QByteArray ExifOfFields(std::vector<testing::TiffField> first,
                        std::vector<testing::TiffField> exif = {}) {
    // The GPS directory stays empty, and the tree keeps its default byte order.
    return testing::ExifBlock(testing::ExifTree{std::move(first), std::move(exif), {}});
}

}  // namespace

class MetadataTest : public QObject {
    Q_OBJECT

private slots:
    // Resetting the unique_ptr deletes the previous test's folder and its files along with the
    // QTemporaryDir.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        jpeg_ = dir_->filePath(QStringLiteral("photo.jpg"));
        tiff_ = dir_->filePath(QStringLiteral("photo.tiff"));
    }

    // End to end through files: a 64 × 48 JPEG gains EXIF, GPS, a thumbnail, XMP and IPTC through
    // exiv2, goes through the engine's file decoder and TIFF writer, and the TIFF is read back
    // with exiv2.
    void camera_metadata_is_carried_over() {
        testing::JpegSpec spec;
        spec.width = 64;
        spec.height = 48;
        QVERIFY(testing::WriteFile(jpeg_, testing::MakeJpeg(spec)));
        AddCameraMetadata(jpeg_);
        engine::WriteTiffFile(engine::DecodeJpegFile(jpeg_), tiff_);

        auto image = Exiv2::ImageFactory::open(tiff_.toStdString());
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        QCOMPARE(Value(exif, "Exif.Image.Make"), std::string("Orvandel Test Camera"));
        QCOMPARE(Value(exif, "Exif.Image.Model"), std::string("TC-1"));
        QCOMPARE(Value(exif, "Exif.Photo.DateTimeOriginal"), std::string("2024:07:14 18:30:05"));
        QCOMPARE(RationalPairs(exif, "Exif.Photo.ExposureTime"), Pairs({{1, 250}}));
        QCOMPARE(Value(exif, "Exif.Photo.LensModel"), std::string("35mm f/2"));
        QCOMPARE(RationalPairs(exif, "Exif.GPSInfo.GPSLatitude"),
                 Pairs({{48, 1}, {51, 1}, {2414, 100}}));
        QCOMPARE(Value(exif, "Exif.GPSInfo.GPSLatitudeRef"), std::string("N"));
        QCOMPARE(Value(exif, "Exif.Photo.PixelXDimension"),
                 std::string("<none>"));  // the TIFF's own
        // ImageWidth reports the TIFF's own width, 64, which matches the JPEG given above.
        QCOMPARE(Value(exif, "Exif.Image.ImageWidth"), std::string("64"));
        QCOMPARE(Value(exif, "Exif.Image.Compression"), std::string("5"));  // LZW, the TIFF's own
        // No Thumbnail group: the JPEG's thumbnail is not carried into the TIFF.
        QVERIFY(std::none_of(exif.begin(), exif.end(), [](const Exiv2::Exifdatum& d) {
            return d.groupName() == "Thumbnail";
        }));
        QCOMPARE(image->xmpData()["Xmp.dc.subject"].toString(), std::string("lake"));
        QCOMPARE(image->iptcData()["Iptc.Application2.Keywords"].toString(), std::string("sunset"));
        QVERIFY(SamePixels(jpeg_, tiff_));
    }

    // Four rows, named for what they hold: no EXIF, EXIF cut short, EXIF pointing nowhere, and an
    // EXIF directory holding only the tag 0xBEEF.
    void broken_or_missing_metadata_never_fails_data() {
        QTest::addColumn<QByteArray>("exif");
        QTest::newRow("no_metadata") << QByteArray();
        QTest::newRow("truncated_exif") << QByteArray("Exif\0\0II*\0\x08\0\0\0\x05\0\x0f\x01", 18);
        QTest::newRow("exif_pointing_nowhere") << QByteArray("Exif\0\0MM\0*\xff\xff\xff\xf0", 14);
        QTest::newRow("exif_directory_of_tags_libtiff_does_not_know") << testing::ExifBlock(
            testing::ExifTree{{}, {{0xBEEF, engine::kTypeUndefined, 4, QByteArray("abcd")}}, {}});
    }

    // Each row must convert with pixels intact and leave no camera fields, XMP or IPTC, since no
    // row carries any.
    void broken_or_missing_metadata_never_fails() {
        QFETCH(QByteArray, exif);
        testing::JpegSpec spec;
        spec.exif = exif;
        QVERIFY(testing::WriteFile(jpeg_, testing::MakeJpeg(spec)));
        engine::WriteTiffFile(engine::DecodeJpegFile(jpeg_), tiff_);
        QVERIFY(SamePixels(jpeg_, tiff_));
        auto image = Exiv2::ImageFactory::open(tiff_.toStdString());
        image->readMetadata();
        QCOMPARE(Value(image->exifData(), "Exif.Photo.DateTimeOriginal"), std::string("<none>"));
        QCOMPARE(Value(image->exifData(), "Exif.Image.Make"), std::string("<none>"));
        QVERIFY(image->xmpData().empty());
        QVERIFY(image->iptcData().empty());
    }

    // The same EXIF is read from the JPEG and from the in-memory TIFF; each key must exist in the
    // source and come back as the same pairs, ApertureValue's 1/0 included.
    void rationals_keep_numerator_and_denominator() {
        const QByteArray jpeg = JpegWithExif(testing::ExifBlock(CameraExif()));
        const Exiv2::ExifData source = ExifOf(jpeg);
        const Exiv2::ExifData written = ExifOf(Encoded(Decoded(jpeg)));
        for (const char* key :
             {"Exif.Image.XResolution", "Exif.Photo.ExposureTime", "Exif.Photo.FNumber",
              "Exif.Photo.ShutterSpeedValue", "Exif.Photo.ApertureValue",
              "Exif.Photo.ExposureBiasValue", "Exif.Photo.FocalLength", "Exif.GPSInfo.GPSLatitude",
              "Exif.GPSInfo.GPSAltitude", "Exif.GPSInfo.GPSTimeStamp"}) {
            QVERIFY2(!RationalPairs(source, key).empty(), key);
            QCOMPARE(RationalPairs(written, key), RationalPairs(source, key));
        }
        // The negative bias stays -7/10, neither reduced nor made unsigned.
        QCOMPARE(RationalPairs(written, "Exif.Photo.ExposureBiasValue"), Pairs({{-7, 10}}));
        // ExposureIndex was stored signed as -1/-250; it must come back as 1/250, the same value
        // in the tag's unsigned type.
        QCOMPARE(RationalPairs(written, "Exif.Photo.ExposureIndex"), Pairs({{1, 250}}));
    }

    // Four fates: the note whose offsets count from the EXIF header is moved with its offsets
    // rewritten, the self-contained note is copied byte for byte, and the note pointing before
    // itself and the one in the other byte order are dropped.
    void maker_note_stays_true_data() {
        QTest::addColumn<QByteArray>("exif");
        QTest::addColumn<QString>("fate");
        QTest::newRow("ifd_counted_from_exif_header_is_moved")
            << testing::ExifBlock(CameraExif(CanonNoteField())) << QStringLiteral("moved");
        QTest::newRow("self_contained_note_is_kept_as_it_is")
            << testing::ExifBlock(CameraExif(NikonNoteField())) << QStringLiteral("kept");
        QTest::newRow("note_pointing_outside_itself_is_left_out")
            << testing::ExifBlock(CameraExif(CanonNoteField(false, true)))
            << QStringLiteral("left out");
        QTest::newRow("note_in_the_other_byte_order_without_a_mark_is_left_out")
            << testing::ExifBlock(CameraExif(CanonNoteField(true), true))
            << QStringLiteral("left out");
    }

    void maker_note_stays_true() {
        QFETCH(QByteArray, exif);
        QFETCH(QString, fate);
        const QByteArray jpeg = JpegWithExif(exif);
        const QByteArray tiff = Encoded(Decoded(jpeg));
        // The source note is found after skipping the 6-byte header, so both positions count from
        // their own TIFF header.
        const TiffStructure::Note source = TiffStructure(exif.mid(6)).makerNote();
        const TiffStructure::Note written = TiffStructure(tiff).makerNote();
        QVERIFY(!source.bytes.isEmpty());
        if (fate == QStringLiteral("left out")) {
            QVERIFY(written.bytes.isEmpty());
        } else if (fate == QStringLiteral("kept")) {
            QCOMPARE(written.bytes, source.bytes);
        } else {
            // A new position means the note's offsets had to be rewritten; the field comparison
            // below checks that they were.
            QVERIFY(written.position != source.position);
            const Exiv2::ExifData sourceExif = ExifOf(jpeg);
            QCOMPARE(Value(sourceExif, "Exif.Canon.OwnerName"), std::string("Orvandel Owner"));
            // Every field reads as in the JPEG but the preview's length and start:
            // the TIFF holds no such preview.
            std::vector<std::pair<std::string, std::string>> expected = CanonFields(sourceExif);
            for (auto& [key, value] : expected) {
                // The JPEG reads length 320236 and start 2078356; in the TIFF both must be 0 while
                // size, quality, width and height stay.
                if (key == "Exif.Canon.PreviewImageInfo") {
                    QCOMPARE(value, std::string("24 2 320236 1536 1024 2078356"));
                    value = "24 2 0 1536 1024 0";
                }
            }
            QCOMPARE(CanonFields(ExifOf(tiff)), expected);
            QCOMPARE(TiffStructure(tiff).u32(written.position + written.bytes.size() - 4),
                     written.position);  // the footer tells the note's new place
        }
        // The rest of the EXIF goes over whatever becomes of the note.
        QCOMPARE(RationalPairs(ExifOf(tiff), "Exif.Photo.ExposureTime"), Pairs({{1, 80}}));
    }

    // A write that fails partway must report the cause and leave the earlier file and no other
    // file.
    void failed_metadata_directories_fail_the_file() {
        const engine::Picture picture =
            Decoded(JpegWithExif(testing::ExifBlock(CameraExif(CanonNoteField()))));
        // Everything up to the EXIF directory fits; the directory does not.
        const std::uint32_t exifAt = TiffStructure(Encoded(picture)).exifDirectory();
        // The limit below is this in-memory offset, which presumes the file writer lays the TIFF
        // out as EncodeTiff does.
        QVERIFY(exifAt > 0);
        const QByteArray earlier("II*\0an earlier result");
        QVERIFY(testing::WriteFile(tiff_, earlier));
        QString reason;
        {
            // The limit object lives only in this block; the checks after it run once it is gone.
            const testing::FileSizeLimit limit(exifAt);
            try {
                engine::WriteTiffFile(picture, tiff_);
            } catch (const platform::RuntimeError& error) {
                reason = error.description();
            }
        }
        // The message must name both the file and the directories that failed.
        QVERIFY2(reason.contains(QStringLiteral("cannot write ") + tiff_), qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("cannot write the EXIF and GPS directories")),
                 qPrintable(reason));
        // The earlier bytes must remain unchanged, and the folder must hold only photo.tiff,
        // hidden files included, so no partial or temporary file is left.
        QCOMPARE(testing::ReadFile(tiff_), earlier);
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("photo.tiff")}));
    }

    void directory_reached_twice_is_dropped_data() {
        QTest::addColumn<QByteArray>("exif");
        QTest::addColumn<std::string>("exposureTime");
        QTest::addColumn<std::string>("latitudeRef");
        // exiv2 reads a shared directory under the first pointer's name: GPS
        // tags as EXIF ones, or EXIF tags as GPS ones, none of which libtiff takes.
        QTest::newRow("exif_pointer_at_the_gps_directory")
            << BentExif().exifAtGps().app1() << std::string("<none>") << std::string("<none>");
        // A next link at the EXIF directory reaches it twice: the EXIF tags are lost, while the
        // GPS reference still reads N.
        QTest::newRow("next_directory_at_the_exif_directory")
            << BentExif().nextAtExif().app1() << std::string("<none>") << std::string("N");
        QTest::newRow("gps_pointer_first_at_the_exif_directory")
            << BentExif().gpsPointerFirst().gpsAtExif().app1() << std::string("<none>")
            << std::string("<none>");
        // GPS now reaches the Interop directory, whose one entry looks like a latitude reference;
        // the exposure time survives as 1/80, the reference does not.
        QTest::newRow("gps_pointer_first_at_the_interop_directory")
            << BentExif().withInterop().gpsPointerFirst().gpsAtInterop().app1()
            << std::string("1/80") << std::string("<none>");
    }

    // Each row must still convert with pixels intact and keep the first directory's Model; the
    // fetched columns say what survives of the EXIF and GPS directories.
    void directory_reached_twice_is_dropped() {
        QFETCH(QByteArray, exif);
        QFETCH(std::string, exposureTime);
        QFETCH(std::string, latitudeRef);
        QVERIFY(testing::WriteFile(jpeg_, JpegWithExif(exif)));
        engine::WriteTiffFile(engine::DecodeJpegFile(jpeg_), tiff_);
        QVERIFY(SamePixels(jpeg_, tiff_));
        const Exiv2::ExifData written = ExifOf(testing::ReadFile(tiff_));
        QCOMPARE(Value(written, "Exif.Image.Model"), std::string("Canon EOS ORVANDEL"));
        QCOMPARE(Value(written, "Exif.Photo.ExposureTime"), exposureTime);
        QCOMPARE(Value(written, "Exif.GPSInfo.GPSLatitudeRef"), latitudeRef);
    }

    void libtiff_failure_is_told_by_libtiff_data() {
        QTest::addColumn<bool>("stripOutOfOrder");
        QTest::newRow("strip_out_of_order") << true;
        QTest::newRow("strips_missing") << false;
    }

    // Drives TiffFileWriter by hand so that finish fails on libtiff's own grounds.
    void libtiff_failure_is_told_by_libtiff() {
        QFETCH(bool, stripOutOfOrder);
        const engine::Picture picture = Decoded(JpegWithExif(testing::ExifBlock(CameraExif())));
        engine::TiffFileWriter writer(tiff_, {});
        writer.begin(picture);
        errno = ENOTTY;  // as an earlier terminal check may have left it
        // Strip 1 written first, with no data, is the out-of-order row; the other row writes no
        // strip at all.
        if (stripOutOfOrder) {
            writer.writeStrip(1, {});
        }
        QString reason;
        try {
            writer.finish();
        } catch (const platform::RuntimeError& error) {
            reason = error.description();
        }
        QVERIFY2(reason.contains(QStringLiteral("cannot write ") + tiff_), qPrintable(reason));
        // errno still holds ENOTTY; its text must not appear, only the reason libtiff gave.
        QVERIFY2(!reason.contains(QString::fromLocal8Bit(std::strerror(ENOTTY))),
                 qPrintable(reason));
        QVERIFY2(reason.contains(stripOutOfOrder ? QStringLiteral("came out of order")
                                                 : QStringLiteral("do not cover it")),
                 qPrintable(reason));
    }

    // Only a file that both reads and writes gets corrected; a failure of either kind must make
    // correctWrittenValues return false.
    void failed_correction_is_reported_data() {
        QTest::addColumn<bool>("failReads");
        QTest::addColumn<bool>("failWrites");
        QTest::addColumn<bool>("corrected");
        QTest::newRow("file_that_reads_and_writes") << false << false << true;
        QTest::newRow("file_that_cannot_be_read") << true << false << false;
        QTest::newRow("file_that_cannot_be_written") << false << true << false;
    }

    void failed_correction_is_reported() {
        QFETCH(bool, failReads);
        QFETCH(bool, failWrites);
        QFETCH(bool, corrected);
        const engine::Picture picture =
            Decoded(JpegWithExif(testing::ExifBlock(CameraExif(CanonNoteField()))));
        // FailingFile is built over these encoded bytes, so the correction reads and writes this
        // TIFF.
        std::vector<std::uint8_t> tiff = engine::EncodeTiff(picture);
        // CameraTags comes from the same decoded picture whose EXIF went into the TIFF.
        const engine::CameraTags camera(picture);
        FailingFile file(tiff, failReads, failWrites);
        QCOMPARE(camera.correctWrittenValues(file), corrected);
    }

    // Each row names one expected entry: its directory, tag, type, count and exact value bytes; a
    // left-out entry has type 0, count 0 and no bytes.
    void every_value_in_the_type_the_tiff_gives_it_data() {
        QTest::addColumn<QByteArray>("exif");
        QTest::addColumn<bool>("inExifDirectory");
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("type");  // 0: left out
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("bytes");
        // Two NUL-ended strings of 9 and 12 characters, 23 bytes, the second after the first NUL.
        const QByteArray copyright("Ann Photo\0Ed Itor 2020\0", 23);
        // Five undefined bytes become ASCII with a NUL added: count 6.
        QTest::newRow("make_stored_as_undefined_is_text_of_the_same_bytes")
            << ExifOfFields({{0x010F, engine::kTypeUndefined, 5, QByteArray("Canon")}}) << false
            << 0x010F << int{engine::kTypeAscii} << 6 << QByteArray("Canon\0", 6);
        QTest::newRow("copyright_keeps_the_editor_after_the_nul")
            << ExifOfFields({{0x8298, engine::kTypeAscii, 23, copyright}}) << false << 0x8298
            << int{engine::kTypeAscii} << 23 << copyright;
        // A LONG 6 becomes a SHORT 6, 2 bytes in native order.
        QTest::newRow("orientation_stored_as_long_is_the_orientation")
            << ExifOfFields({{0x0112, engine::kTypeLong, 1, testing::TiffNumbers({6}, 4)}}) << false
            << 0x0112 << int{engine::kTypeShort} << 1 << Numbers({6}, 2);
        // The same from a big-endian EXIF: read in the source's order, written in native order.
        QTest::newRow("orientation_stored_as_big_endian_long_is_the_orientation")
            << testing::ExifBlock(testing::ExifTree{
                   {{0x0112, engine::kTypeLong, 1, testing::TiffNumbers({6}, 4, true)}},
                   {},
                   {},
                   true})
            << false << 0x0112 << int{engine::kTypeShort} << 1 << Numbers({6}, 2);
        // Both ISO tags hold 100000; the first's field is a SHORT, which cannot hold more than
        // 65535, while the second's field is a LONG.
        const QByteArray iso =
            ExifOfFields({}, {{0x8827, engine::kTypeLong, 1, testing::TiffNumbers({100000}, 4)},
                              {0x8833, engine::kTypeLong, 1, testing::TiffNumbers({100000}, 4)}});
        QTest::newRow("iso_too_large_for_its_short_field_is_left_out")
            << iso << true << 0x8827 << 0 << 0 << QByteArray();
        QTest::newRow("iso_speed_of_its_own_long_field_is_carried")
            << iso << true << 0x8833 << int{engine::kTypeLong} << 1 << Numbers({100000}, 4);
        QTest::newRow("iso_stored_as_long_that_fits_its_short_field_is_converted")
            << ExifOfFields({}, {{0x8827, engine::kTypeLong, 1, testing::TiffNumbers({400}, 4)}})
            << true << 0x8827 << int{engine::kTypeShort} << 1 << Numbers({400}, 2);
        // 0x80000000 is 2147483648, one past the largest signed 32-bit numerator, so no signed
        // rational holds it.
        QTest::newRow("unsigned_exposure_bias_beyond_the_signed_field_is_left_out")
            << ExifOfFields({}, {RationalField(0x829A, engine::kTypeRational, {1, 80}),
                                 RationalField(0x9204, engine::kTypeRational, {0x80000000, 1})})
            << true << 0x9204 << 0 << 0 << QByteArray();
        // 0x7FFFFFFF, 2147483647, is the largest signed numerator, so 2147483647/3 converts
        // unchanged.
        QTest::newRow("unsigned_exposure_bias_that_fits_the_signed_field_is_converted")
            << ExifOfFields({}, {RationalField(0x9204, engine::kTypeRational, {0x7FFFFFFF, 3})})
            << true << 0x9204 << int{engine::kTypeSignedRational} << 1
            << Numbers({0x7FFFFFFF, 3}, 4);
        // 16777217 is 2^24 + 1; as 16777217/1 the value is kept exactly.
        QTest::newRow("whole_exposure_index_is_an_exact_rational")
            << ExifOfFields({},
                            {{0xA215, engine::kTypeLong, 1, testing::TiffNumbers({16777217}, 4)}})
            << true << 0xA215 << int{engine::kTypeRational} << 1 << Numbers({16777217, 1}, 4);
    }

    // A value is carried exactly, converted to the type libtiff gives its
    // field when that type holds it as it is, or left out.
    void every_value_in_the_type_the_tiff_gives_it() {
        QFETCH(QByteArray, exif);
        QFETCH(bool, inExifDirectory);
        QFETCH(int, tag);
        QFETCH(int, type);
        QFETCH(int, count);
        QFETCH(QByteArray, bytes);
        // Encoded in memory, then inspected byte by byte: the EXIF directory through its pointer,
        // or the first directory at the header's offset 4.
        const QByteArray tiff = Encoded(Decoded(JpegWithExif(exif)));
        const TiffStructure structure(tiff);
        const std::uint32_t ifd = inExifDirectory ? structure.exifDirectory() : structure.u32(4);
        QVERIFY(ifd != 0);
        const TiffStructure::Written written =
            structure.written(ifd, static_cast<std::uint16_t>(tag));
        // For a left-out entry written() returns type 0, count 0 and empty bytes, which the row's
        // columns match.
        QCOMPARE(written.type, static_cast<std::uint32_t>(type));
        QCOMPARE(written.count, static_cast<std::uint32_t>(count));
        QCOMPARE(written.bytes, bytes);
    }

    // 26 rows: for classic TIFF and BigTIFF, three metadata mixes each whole and cut by 1, 5 and
    // 300 bytes, then one row per format with a GPS value past the end.
    void cut_tiff_is_never_complete_data() {
        QTest::addColumn<bool>("big");
        QTest::addColumn<bool>("icc");
        QTest::addColumn<bool>("xmp");
        QTest::addColumn<int>("cut");  // bytes cut off the end; -1: a value bent past the end
        for (const bool big : {false, true}) {
            for (const auto& [icc, xmp, content] :
                 {std::tuple{true, true, "icc_xmp_exif"}, std::tuple{false, true, "xmp_exif"},
                  std::tuple{false, false, "exif"}}) {
                const QString name =
                    QStringLiteral("%1_with_%2_")
                        .arg(big ? QStringLiteral("bigtiff") : QStringLiteral("classic"),
                             QString::fromLatin1(content));
                QTest::newRow(qPrintable(name + QStringLiteral("whole"))) << big << icc << xmp << 0;
                for (const int cut : {1, 5, 300}) {
                    QTest::newRow(qPrintable(name + QStringLiteral("cut_by_%1").arg(cut)))
                        << big << icc << xmp << cut;
                }
            }
            QTest::newRow(big ? "bigtiff_with_gps_value_past_the_end"
                              : "classic_with_gps_value_past_the_end")
                << big << true << true << -1;
        }
    }

    // -n trusts a TIFF only when everything its directories point at is there.
    void cut_tiff_is_never_complete() {
        QFETCH(bool, big);
        QFETCH(bool, icc);
        QFETCH(bool, xmp);
        QFETCH(int, cut);
        // Over 1000 bytes, so cutting 300 still leaves the header and a file to check.
        const QByteArray whole = ConvertedTiff(
            dir_->path(), icc, xmp, big ? engine::TiffFormat::Big : engine::TiffFormat::Classic);
        QVERIFY(whole.size() > 1000);
        // A negative cut bends the GPS latitude's offset instead of cutting; chopped(0) keeps the
        // whole file.
        const QByteArray tiff =
            cut < 0 ? WithGpsValueBeyondTheEnd(whole, dir_->path()) : whole.chopped(cut);
        QVERIFY(!tiff.isEmpty());
        QVERIFY(testing::WriteFile(tiff_, tiff));
        // Only an untouched file, cut 0, may count as complete; QFile::encodeName gives the path
        // in the file system's encoding.
        QCOMPARE(engine::IsCompleteTiffFile(QFile::encodeName(tiff_)), cut == 0);
    }

private:
    // Owns the current test's folder; jpeg_ and tiff_ name files inside it and are set anew by
    // init.
    std::unique_ptr<QTemporaryDir> dir_;
    QString jpeg_;
    QString tiff_;
};

// Runs the tests without a GUI application; the moc include supplies the Q_OBJECT code for a class
// declared in this .cpp file.
QTEST_GUILESS_MAIN(MetadataTest)
#include "test_metadata.moc"
