/*
 * Builds test inputs in memory: JPEGs compressed by libjpeg from a JpegSpec with generated or
 * given samples, a one-block JPEG from raw coefficients, reference decodes, ICC headers, EXIF/TIFF
 * blocks, icon and cursor files, and copies of a JPEG with bytes spliced in before markers. Every
 * libjpeg call runs inside a setjmp guard: the error manager's exit jumps back, the compressor or
 * decompressor is destroyed, and the caller returns false or throws std::runtime_error.
 * Compression always goes through CompressedBytes, which lets libjpeg grow a malloc'd buffer,
 * copies it out and frees it. EXIF offsets are all counted from the TIFF header that follows the
 * six-byte "Exif\0\0" prefix.
 */
#include "support/jpeg_fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace testing {

namespace {

// Error manager with a jump target. pub comes first, so the pointer libjpeg keeps in cinfo->err
// points at pub and can also be cast to the whole struct.
struct Errors {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
};

// Replaces libjpeg's error exit, which would end the process, with a jump back to the setjmp of
// the call that owns this struct.
void Jump(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->jump, 1);
}
// Drops libjpeg's warnings and trace messages so corrupt test data decodes without printing
// anything.
void Quiet(j_common_ptr, int) {}

// Colour space of the samples handed to libjpeg. YCCK fixtures are given CMYK samples, which
// libjpeg converts, and both Rgb and YCbCr fixtures are given RGB.
J_COLOR_SPACE InputSpace(FixtureColour colour) {
    switch (colour) {
        case FixtureColour::Gray:
            return JCS_GRAYSCALE;
        case FixtureColour::Cmyk:
        case FixtureColour::Ycck:
            return JCS_CMYK;
        default:
            return JCS_RGB;
    }
}

// Colour space written into the file. Rgb stores the RGB samples unconverted, while YCbCr converts
// them.
J_COLOR_SPACE StoredSpace(FixtureColour colour) {
    switch (colour) {
        case FixtureColour::Gray:
            return JCS_GRAYSCALE;
        case FixtureColour::Cmyk:
            return JCS_CMYK;
        case FixtureColour::Ycck:
            return JCS_YCCK;
        case FixtureColour::Rgb:
            return JCS_RGB;
        case FixtureColour::YCbCr:
            return JCS_YCbCr;
    }
    // Reached only for a value outside the enum.
    return JCS_YCbCr;
}

// Samples per pixel: 1 for grey, 4 for CMYK and YCCK, and 3 otherwise.
int ChannelsOf(FixtureColour colour) {
    return colour == FixtureColour::Gray                                      ? 1
           : (colour == FixtureColour::Cmyk || colour == FixtureColour::Ycck) ? 4
                                                                              : 3;
}

// Compresses into a JPEG in memory with libjpeg; `write` sets the compressor
// up, hands it the picture and finishes (libjpeg reads the writer's scan list
// until then). False when libjpeg fails.
template <typename Write>
bool GuardedCompress(unsigned char** out, unsigned long* size, Write write) {
    jpeg_compress_struct cinfo{};
    Errors errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = Jump;
    // setjmp returns 0 on the way in and nonzero when Jump lands here from inside libjpeg.
    if (setjmp(errors.jump)) {
        // Destroying frees libjpeg's own memory but not the output buffer, which CompressedBytes
        // frees.
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // With *out null, libjpeg allocates the output with malloc and grows it as needed. After
    // finishing, *out and *size describe it.
    jpeg_mem_dest(&cinfo, out, size);
    write(cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

template <typename Write>
QByteArray CompressedBytes(Write write) {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = GuardedCompress(&buffer, &size, write);
    QByteArray bytes;
    if (ok) {
        bytes = QByteArray(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    }
    // Runs on both paths, so a partial buffer from a failed compression is released before the
    // throw. Freeing null does nothing.
    std::free(buffer);
    if (!ok) {
        throw std::runtime_error("could not make the test JPEG");
    }
    return bytes;
}

void WritePixels(jpeg_compress_struct& cinfo, const JpegSpec& spec,
                 const std::vector<std::uint8_t>& pixels) {
    cinfo.image_width = static_cast<JDIMENSION>(spec.width);
    cinfo.image_height = static_cast<JDIMENSION>(spec.height);
    // in_color_space and input_components must be set before jpeg_set_defaults, which chooses its
    // defaults from them.
    cinfo.input_components = ChannelsOf(spec.colour);
    cinfo.in_color_space = InputSpace(spec.colour);
    jpeg_set_defaults(&cinfo);
    // jpeg_set_colorspace resets the per-component settings, so the sampling factors are set after
    // it.
    jpeg_set_colorspace(&cinfo, StoredSpace(spec.colour));
    // Forcing baseline keeps every quantisation value within 8 bits.
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    cinfo.comp_info[0].h_samp_factor = spec.hSampling;
    cinfo.comp_info[0].v_samp_factor = spec.vSampling;
    cinfo.write_JFIF_header = spec.jfif ? TRUE : FALSE;
    cinfo.density_unit = static_cast<UINT8>(spec.densityUnit);
    cinfo.X_density = static_cast<UINT16>(spec.xDensity);
    cinfo.Y_density = static_cast<UINT16>(spec.yDensity);
    cinfo.arith_code = spec.arithmetic ? TRUE : FALSE;
    // Counted in rows of MCUs, so with 2x2 sampling one row is 16 pixel rows.
    cinfo.restart_in_rows = spec.restartRows;
    if (spec.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    // A plain array: a libjpeg error jumps over this frame without unwinding it.
    std::array<jpeg_scan_info, 1 + MAX_COMPONENTS> scans{};
    int scanCount = 0;
    // These scans replace those from jpeg_simple_progression: one DC scan of all components, then
    // one AC scan over 1..63 per component. All use Al 1 and none has Ah 1, so the lowest bit is
    // never sent. Three components give four scans.
    if (spec.incompleteProgression) {
        jpeg_scan_info dc{};
        dc.comps_in_scan = cinfo.num_components;
        for (int c = 0; c < cinfo.num_components; ++c) {
            dc.component_index[c] = c;
        }
        dc.Al = 1;
        scans[scanCount++] = dc;
        for (int c = 0; c < cinfo.num_components; ++c) {
            jpeg_scan_info ac{};
            ac.comps_in_scan = 1;
            ac.component_index[0] = c;
            ac.Ss = 1;
            ac.Se = 63;
            ac.Al = 1;
            scans[scanCount++] = ac;
        }
        cinfo.scan_info = scans.data();
        cinfo.num_scans = scanCount;
    }
    jpeg_start_compress(&cinfo, TRUE);
    // Markers may only be written between jpeg_start_compress and the first scanline. The EXIF
    // payload goes out as APP1.
    if (!spec.exif.isEmpty()) {
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1,
                          reinterpret_cast<const JOCTET*>(spec.exif.constData()),
                          static_cast<unsigned int>(spec.exif.size()));
    }
    // jpeg_write_icc_profile splits the profile across as many APP2 markers as it needs.
    if (!spec.icc.isEmpty()) {
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(spec.icc.constData()),
                               static_cast<unsigned int>(spec.icc.size()));
    }
    // pixels must hold width x height x channels bytes. For the default 48 x 32 YCbCr spec, a row
    // is 144 bytes and row y starts at byte y x 144.
    const std::size_t rowBytes = static_cast<std::size_t>(spec.width) * ChannelsOf(spec.colour);
    while (cinfo.next_scanline < cinfo.image_height) {
        // JSAMPROW is non-const, hence the cast. One row is passed per call.
        auto* row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
}

// Decodes with libjpeg's defaults into result. Returns false when libjpeg reports an error, in
// which case result may be partly filled.
bool Decompress(const QByteArray& jpeg, ReferenceDecode& result) {
    jpeg_decompress_struct cinfo{};
    Errors errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = Jump;
    errors.pub.emit_message = Quiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    // Requiring an image makes a stream holding only tables an error.
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output size and component count are known only after jpeg_start_decompress.
    result.width = static_cast<int>(cinfo.output_width);
    result.height = static_cast<int>(cinfo.output_height);
    result.channels = cinfo.output_components;
    result.adobe = cinfo.saw_Adobe_marker != 0;
    const std::size_t rowBytes = static_cast<std::size_t>(result.width) * result.channels;
    result.pixels.resize(rowBytes * static_cast<std::size_t>(result.height));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = result.pixels.data() + cinfo.output_scanline * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Writes the 16 bits in the given byte order: 0x1234 becomes 12 34 big-endian and 34 12
// little-endian.
void PutU16(QByteArray& out, std::uint16_t v, bool big) {
    if (big) {
        out.append(static_cast<char>(v >> 8)).append(static_cast<char>(v & 0xFF));
    } else {
        out.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8));
    }
}

// Writes the two halves in order: 0x00010002 becomes 00 01 00 02 big-endian and 02 00 01 00
// little-endian.
void PutU32(QByteArray& out, std::uint32_t v, bool big) {
    if (big) {
        PutU16(out, static_cast<std::uint16_t>(v >> 16), big);
        PutU16(out, static_cast<std::uint16_t>(v & 0xFFFF), big);
    } else {
        PutU16(out, static_cast<std::uint16_t>(v & 0xFFFF), big);
        PutU16(out, static_cast<std::uint16_t>(v >> 16), big);
    }
}

// Writes one 8 x 8 grey block as coefficients rather than samples, so no DCT or quantisation
// rounding touches the values.
void WriteCoefficients(jpeg_compress_struct& cinfo, const std::array<short, 64>& block) {
    cinfo.image_width = 8;
    cinfo.image_height = 8;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    std::array<unsigned int, 64> ones{};
    ones.fill(1);
    // Table 0, all ones at scale 100, replaces the default table and divides no coefficient.
    jpeg_add_quant_table(&cinfo, 0, ones.data(), 100, TRUE);
    cinfo.arith_code = TRUE;
    jpeg_simple_progression(&cinfo);
    // One block wide and one block-row high, zeroed when the array is realised.
    jvirt_barray_ptr coefficients[1] = {cinfo.mem->request_virt_barray(
        reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, TRUE, 1, 1, 1)};
    // jpeg_write_coefficients realises the virtual array, so it must come before
    // access_virt_barray.
    jpeg_write_coefficients(&cinfo, coefficients);
    JBLOCKARRAY rows = cinfo.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo),
                                                     coefficients[0], 0, 1, TRUE);
    std::copy(block.begin(), block.end(), rows[0][0]);
    jpeg_finish_compress(&cinfo);
}

}  // namespace

// Walks the marker segments after SOI by their big-endian lengths. After each SOS it scans the
// entropy-coded data byte by byte, recording the offset of each 0xFF that begins a marker in
// [first, last]. Restart markers stay inside the scan, while any other marker ends it and the
// segment walk resumes there. EOI ends the walk, and data that runs out inside a scan returns the
// input unchanged.
QByteArray WithBytesBeforeMarkers(const QByteArray& jpeg, std::uint8_t first, std::uint8_t last,
                                  const QByteArray& bytes) {
    const auto at = [&jpeg](qsizetype i) { return static_cast<std::uint8_t>(jpeg[i]); };
    std::vector<qsizetype> places;
    qsizetype i = 2;  // after SOI
    while (i + 3 < jpeg.size() && at(i) == 0xFF) {
        const std::uint8_t marker = at(i + 1);
        if (marker == 0xD9) {
            break;
        }
        // The length counts its own two bytes, so adding 2 + length reaches the next marker: a
        // length of 16 at offset 20 moves to 38.
        i += 2 + ((qsizetype{at(i + 2)} << 8) | at(i + 3));
        if (marker != 0xDA) {
            continue;
        }
        // Entropy-coded data up to the first marker that is neither a stuffed
        // zero, fill nor a restart marker.
        for (;; ++i) {
            if (i + 1 >= jpeg.size()) {
                return jpeg;
            }
            // FF 00 is a stuffed byte and FF FF is fill. continue advances one byte, so the second
            // FF of a fill pair is examined next.
            if (at(i) != 0xFF || at(i + 1) == 0x00 || at(i + 1) == 0xFF) {
                continue;
            }
            const std::uint8_t found = at(i + 1);
            if (found >= first && found <= last) {
                places.push_back(i);
            }
            if (found < 0xD0 || found > 0xD7) {
                break;
            }
            // Together with the loop's own step, skips both bytes of the restart marker.
            ++i;
        }
    }
    QByteArray padded = jpeg;
    // Inserting from the last offset back keeps the earlier recorded offsets valid.
    for (auto place = places.rbegin(); place != places.rend(); ++place) {
        padded.insert(*place, bytes);
    }
    return padded;
}

QByteArray JunkBytes(int size, unsigned seed) {
    // A fixed seed gives the same bytes on every run.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 0xFE);
    QByteArray junk(size, '\0');
    for (char& c : junk) {
        c = static_cast<char>(byte(random));
    }
    return junk;
}

QByteArray MakeJpegFromCoefficients(const std::array<short, 64>& block) {
    return CompressedBytes([&](jpeg_compress_struct& cinfo) { WriteCoefficients(cinfo, block); });
}

// Each sample mixes x, y, the channel and x*y mod 29, keeping the low 8 bits, so neighbouring
// pixels and channels differ.
std::vector<std::uint8_t> TestPixels(int width, int height, int channels) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] =
                    static_cast<std::uint8_t>((x * (5 + 3 * c) + y * (7 - c) + (x * y) % 29) &
                                              0xFF);
            }
        }
    }
    return pixels;
}

QByteArray MakeJpeg(const JpegSpec& spec) {
    return MakeJpeg(spec, TestPixels(spec.width, spec.height, ChannelsOf(spec.colour)));
}

QByteArray MakeJpeg(const JpegSpec& spec, const std::vector<std::uint8_t>& pixels) {
    QByteArray bytes =
        CompressedBytes([&](jpeg_compress_struct& cinfo) { WritePixels(cinfo, spec, pixels); });
    if (!spec.extraSegmentsRaw.isEmpty()) {
        // Inserted at offset 2, right after SOI and ahead of every segment libjpeg wrote.
        bytes.insert(2, spec.extraSegmentsRaw);
    }
    return bytes;
}

ReferenceDecode DecodeWithLibjpeg(const QByteArray& jpeg) {
    ReferenceDecode result;
    if (!Decompress(jpeg, result)) {
        throw std::runtime_error("libjpeg could not decode the test JPEG");
    }
    return result;
}

// The size goes first as a big-endian 32-bit number, so 560 becomes 00 00 02 30. Then come the
// device class at 12, the colour space at 16, the connection space at 20 and the "acsp" signature
// at 36. The tag count at 128 stays zero, and bytes from 132 on get a filler pattern.
QByteArray IccProfile(const char colourSpace[4], int size) {
    QByteArray profile(size, '\0');
    for (int i = 0; i < 4; ++i) {
        profile[i] = static_cast<char>((size >> (24 - 8 * i)) & 0xFF);
    }
    profile.replace(12, 4, "mntr");
    profile.replace(16, 4, QByteArray(colourSpace, 4));
    profile.replace(20, 4, "XYZ ");
    profile.replace(36, 4, "acsp");
    for (int i = 132; i < size; ++i) {
        profile[i] = static_cast<char>(i * 31);
    }
    return profile;
}

// Every entry has count 1. A SHORT sits in its entry, followed by two zero bytes, and a RATIONAL's
// eight bytes go into data after the directory.
QByteArray ExifBlock(const std::vector<ExifEntry>& entries, bool bigEndian) {
    QByteArray tiff = bigEndian ? QByteArray("MM") : QByteArray("II");
    PutU16(tiff, 42, bigEndian);
    PutU32(tiff, 8, bigEndian);
    PutU16(tiff, static_cast<std::uint16_t>(entries.size()), bigEndian);
    // Adds the TIFF header (8), the entry count (2), 12 per entry and the 4-byte next-directory
    // offset. With 2 entries data starts at 38, so a second RATIONAL lands at 46.
    const std::uint32_t dataStart = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    QByteArray data;
    for (const ExifEntry& e : entries) {
        PutU16(tiff, e.tag, bigEndian);
        PutU16(tiff, e.type, bigEndian);
        PutU32(tiff, 1, bigEndian);
        if (e.type == 5) {
            PutU32(tiff, dataStart + static_cast<std::uint32_t>(data.size()), bigEndian);
            PutU32(data, e.value, bigEndian);
            PutU32(data, e.denominator, bigEndian);
        } else {
            PutU16(tiff, static_cast<std::uint16_t>(e.value), bigEndian);
            PutU16(tiff, 0, bigEndian);
        }
    }
    // A next-directory offset of 0 means there is only this directory.
    PutU32(tiff, 0, bigEndian);
    return QByteArray("Exif\0\0", 6) + tiff + data;
}

// Size 2 gives 16-bit numbers, and any other size gives 32-bit ones.
QByteArray TiffNumbers(const std::vector<std::uint32_t>& numbers, int size, bool bigEndian) {
    QByteArray bytes;
    for (const std::uint32_t n : numbers) {
        size == 2 ? PutU16(bytes, static_cast<std::uint16_t>(n), bigEndian)
                  : PutU32(bytes, n, bigEndian);
    }
    return bytes;
}

namespace {

std::uint32_t PaddedSize(const QByteArray& value) {
    // Odd sizes round up by one, 5 to 6, so values stay on even offsets.
    return static_cast<std::uint32_t>(value.size() + (value.size() % 2));
}

// Counts the entry table plus each value over 4 bytes, which cannot fit in an entry. This must
// match what AppendDirectory writes.
std::uint32_t DirectorySize(const std::vector<TiffField>& fields) {
    std::uint32_t size = 2 + 12 * static_cast<std::uint32_t>(fields.size()) + 4;
    for (const TiffField& field : fields) {
        size += field.value.size() > 4 ? PaddedSize(field.value) : 0;
    }
    return size;
}

// Appends the directory at the block's end, its values right after it.
void AppendDirectory(QByteArray& tiff, std::vector<TiffField> fields, bool big) {
    // Entries are sorted by tag as TIFF expects. fields is a copy, so the caller's order is kept.
    std::sort(fields.begin(), fields.end(),
              [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });
    // The first out-of-line value lands after the count, the entries and the next offset. For the
    // first directory tiff holds 8 bytes, so 3 fields put it at 8+2+36+4 = 50.
    auto valueAt = static_cast<std::uint32_t>(tiff.size() + 2 + 12 * fields.size() + 4);
    QByteArray values;
    PutU16(tiff, static_cast<std::uint16_t>(fields.size()), big);
    for (const TiffField& field : fields) {
        PutU16(tiff, field.tag, big);
        PutU16(tiff, field.type, big);
        PutU32(tiff, field.count, big);
        // placedValue receives the offset of the next out-of-line value. It must return as many
        // bytes as value, since DirectorySize counted value's size.
        QByteArray value = field.placedValue ? field.placedValue(valueAt) : field.value;
        if (value.size() <= 4) {
            // Values up to 4 bytes are stored in the entry itself, zero-padded on the right.
            tiff.append(value.leftJustified(4, '\0'));
            continue;
        }
        PutU32(tiff, valueAt, big);
        valueAt += PaddedSize(value);
        values.append(value.leftJustified(PaddedSize(value), '\0'));
    }
    PutU32(tiff, 0, big);
    tiff.append(values);
}

}  // namespace

// Works out the EXIF and GPS directory offsets before anything is written. The first directory
// starts at 8 and gains a 12-byte entry per pointer, whose 4-byte value fits inside the entry, and
// the GPS directory follows the EXIF one.
QByteArray ExifBlock(const ExifTree& tree) {
    const bool big = tree.bigEndian;
    std::vector<TiffField> first = tree.first;
    std::uint32_t next =
        8 + DirectorySize(first) + 12 * ((tree.exif.empty() ? 0 : 1) + (tree.gps.empty() ? 0 : 1));
    if (!tree.exif.empty()) {
        // 0x8769 and 0x8825 are TIFF's EXIF and GPS directory pointer tags, stored as type 4
        // (LONG).
        first.push_back({0x8769, 4, 1, TiffNumbers({next}, 4, big)});
        next += DirectorySize(tree.exif);
    }
    if (!tree.gps.empty()) {
        first.push_back({0x8825, 4, 1, TiffNumbers({next}, 4, big)});
    }
    QByteArray tiff = big ? QByteArray("MM") : QByteArray("II");
    PutU16(tiff, 42, big);
    PutU32(tiff, 8, big);
    AppendDirectory(tiff, first, big);
    // Appended in the order the offsets were counted, so each directory lands where its pointer
    // says.
    for (const std::vector<TiffField>* fields : {&tree.exif, &tree.gps}) {
        if (!fields->empty()) {
            AppendDirectory(tiff, *fields, big);
        }
    }
    return QByteArray("Exif\0\0", 6) + tiff;
}

QByteArray IconFile(const QImage& image, std::optional<QPoint> hotSpot) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "ico");
    if (!writer.write(image)) {
        return {};
    }
    if (hotSpot) {
        // Offset 2 holds the file type, 1 for icons and 2 for cursors. Bytes 10 to 13 are in the
        // first directory entry, which keeps only the low byte of each coordinate and writes the
        // high bytes as zero.
        bytes[2] = 2;
        bytes[10] = static_cast<char>(hotSpot->x());
        bytes[11] = 0;
        bytes[12] = static_cast<char>(hotSpot->y());
        bytes[13] = 0;
    }
    return bytes;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // WriteOnly truncates an existing file. Returns true only if every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // An empty file and an unreadable one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace testing
