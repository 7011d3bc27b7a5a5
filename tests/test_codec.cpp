/*
 * Tests the JPEG-to-TIFF engine end to end. JPEGs are built from specs, patched byte by byte, or
 * taken from the program's sample photos. They are decoded whole, decoded into LZW strips on 0, 1
 * or 3 helper threads, or streamed into a file begun early. Every result is checked against
 * libjpeg's reference decode, libtiff's own LZW strips and tag reading, or the file written from
 * the whole picture. The anonymous-namespace helpers build strip pictures and locate or rewrite
 * JPEG markers. `init` gives every test function a fresh temporary folder, and each `_data` slot
 * feeds rows to the test of the same name.
 */
#include "convert/save_as_any.h"
#include "engine/codec_startup.h"
#include "engine/jpeg_decoder.h"
#include "engine/jpeg_metadata.h"
#include "engine/jpeg_to_tiff.h"
#include "engine/lzw_encoder.h"
#include "engine/tiff_decoder.h"
#include "engine/tiff_encoder.h"
#include "engine/tiff_io.h"
#include "engine/tiff_strips.h"
#include "platform/runtime_error.h"
#include "support/codec_checks.h"
#include "support/jpeg_fixtures.h"
#include "support/libtiff_lzw.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using engine::ColourModel;
using engine::Picture;
using engine::StripLayout;
using testing::AsOrdinaryUser;
using testing::Bytes;
using testing::FixtureColour;
using testing::JpegSpec;
using testing::ReadTiffFile;
using testing::Spec;

// Lets a JpegSpec be a QTest data column, so the data slots can add it and the tests can QFETCH
// it.
Q_DECLARE_METATYPE(JpegSpec)

namespace {

// Pixels and how they are cut into strips, for the strip encoder.
struct StripPicture {
    // Width, height, channels and rows per strip: it decides how many strips the pixels are cut
    // into and how long each is.
    StripLayout layout;
    // Packed samples, `height` rows of `layout.rowBytes()` bytes each, top row first.
    std::vector<std::uint8_t> pixels;
};

}  // namespace

// Registered like JpegSpec so a whole picture and its layout travel as one row value in the strip
// tests.
Q_DECLARE_METATYPE(StripPicture)

namespace {

// The compressed strips of a TIFF file as they lie in it.
testing::Strips RawStripsOf(const QString& path) {
    // Returned empty when libtiff cannot open the file, so a comparison with expected strips fails
    // instead of crashing.
    testing::Strips strips;
    // The "m" in the mode asks libtiff not to memory-map the file; the handle closes the file when
    // it goes out of scope.
    const engine::TiffHandle tif(TIFFOpen(QFile::encodeName(path).constData(), "rm"));
    if (!tif) {
        return strips;
    }
    // Strips are read in file order, each sized by its own byte count, so the result lines up
    // index for index with expected strips.
    for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tif.get()); ++strip) {
        std::vector<std::uint8_t> bytes(TIFFGetStrileByteCount(tif.get(), strip));
        // A short read discards everything read so far: a partial list would look like a file with
        // fewer strips.
        if (TIFFReadRawStrip(tif.get(), strip, bytes.data(), static_cast<tmsize_t>(bytes.size())) !=
            static_cast<tmsize_t>(bytes.size())) {
            return {};
        }
        strips.push_back(std::move(bytes));
    }
    return strips;
}

// Position of the first byte after the SOS segment's header: the entropy data.
qsizetype ScanDataStart(const QByteArray& jpeg) {
    // The first FF DA is taken as the SOS marker. Its two-byte big-endian length counts itself but
    // not the marker, so for a length of 12 the data start 2 + 12 bytes after the marker.
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    const int length = (static_cast<unsigned char>(jpeg[sos + 2]) << 8) |
                       static_cast<unsigned char>(jpeg[sos + 3]);
    return sos + 2 + length;
}

// Position of the marker that ends the first scan's entropy-coded data.
qsizetype EntropyDataEnd(const QByteArray& jpeg) {
    // Walks the entropy data until a 0xFF is followed by something other than a stuffed 0x00 or a
    // restart marker D0–D7: that is the next real marker, e.g. the DHT or SOS of a progressive
    // file's second scan, or EOI. It returns the size if there is none.
    for (qsizetype i = ScanDataStart(jpeg); i + 1 < jpeg.size(); ++i) {
        const auto next = static_cast<unsigned char>(jpeg[i + 1]);
        if (jpeg[i] == '\xFF' && next != 0x00 && (next < 0xD0 || next > 0xD7)) {
            return i;
        }
    }
    return jpeg.size();
}

// Rewrites the first frame header in place: the byte after FF becomes `sofMarker`, then precision,
// height and width follow big-endian. With height 65500 the two height bytes become 0xFF and 0xDC.
// Only the header changes, so the scan data no longer match the claimed size or process.
QByteArray WithSof(const QByteArray& jpeg, char sofMarker, int precision, int height, int width) {
    QByteArray patched = jpeg;
    const qsizetype baseline = patched.indexOf("\xFF\xC0");
    // Only a baseline (C0) or progressive (C2) header is looked for, which are the two kinds the
    // fixtures write.
    const qsizetype sof = baseline >= 0 ? baseline : patched.indexOf("\xFF\xC2");
    patched[sof + 1] = sofMarker;
    patched[sof + 4] = static_cast<char>(precision);
    patched[sof + 5] = static_cast<char>(height >> 8);
    patched[sof + 6] = static_cast<char>(height & 0xFF);
    patched[sof + 7] = static_cast<char>(width >> 8);
    patched[sof + 8] = static_cast<char>(width & 0xFF);
    return patched;
}

// A TIFF file opened with libtiff, to read its tags as they were written.
class TiffReader {
public:
    // A failed open leaves `tiff_` null; callers check `open()` before using `get()`.
    explicit TiffReader(const QString& path)
        : tiff_(TIFFOpen(QFile::encodeName(path).constData(), "r")) {}
    // Closes only a handle that was opened, so a reader of a missing file can be destroyed without
    // touching libtiff.
    ~TiffReader() {
        if (tiff_ != nullptr) {
            TIFFClose(tiff_);
        }
    }
    // Copying would leave two owners of one TIFF*, which would be closed twice.
    TiffReader(const TiffReader&) = delete;
    TiffReader& operator=(const TiffReader&) = delete;
    bool open() const { return tiff_ != nullptr; }
    TIFF* get() const { return tiff_; }

private:
    TIFF* tiff_;
};

// The colour model follows the channel count: 1 is grey, 4 is CMYK, anything else is RGB. A
// `rowsPerStrip` of 0 lets `engine::TiffRowsPerStrip` choose from the row size and height, as the
// engine itself does.
StripLayout LayoutOf(std::uint32_t width, std::uint32_t height, int channels,
                     std::uint32_t rowsPerStrip = 0) {
    StripLayout layout;
    layout.width = width;
    layout.height = height;
    layout.channels = channels;
    layout.model = channels == 1   ? ColourModel::Gray
                   : channels == 4 ? ColourModel::Cmyk
                                   : ColourModel::Rgb;
    layout.rowsPerStrip =
        rowsPerStrip != 0 ? rowsPerStrip : engine::TiffRowsPerStrip(layout.rowBytes(), height);
    return layout;
}

// Seeded with 1, so every run gets the same bytes and a failing row can be repeated. Each sample
// is the low byte of one 32-bit draw.
StripPicture Noise(std::uint32_t width, std::uint32_t height, int channels) {
    StripPicture picture{LayoutOf(width, height, channels), {}};
    std::mt19937 random(1);
    picture.pixels.resize(std::size_t{height} * picture.layout.rowBytes());
    for (std::uint8_t& sample : picture.pixels) {
        sample = static_cast<std::uint8_t>(random());
    }
    return picture;
}

// The colour's length sets the channel count. A 700×400 flat RGB picture repeats the three samples
// 280,000 times, which gives LZW very long runs.
StripPicture Flat(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> colour) {
    StripPicture picture{LayoutOf(width, height, static_cast<int>(colour.size())), {}};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        picture.pixels.insert(picture.pixels.end(), colour.begin(), colour.end());
    }
    return picture;
}

// Each sample is (x·(c+1) + 2y + x·y/97) mod 256. At x=100, y=10, c=0 that is 100 + 20 + 1000/97 =
// 100 + 20 + 10 = 130.
StripPicture Gradients(std::uint32_t width, std::uint32_t height, int channels) {
    StripPicture picture{LayoutOf(width, height, channels), {}};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                picture.pixels.push_back(static_cast<std::uint8_t>(
                    (x * static_cast<std::uint32_t>(c + 1) + y * 2 + (x * y) / 97) & 0xFF));
            }
        }
    }
    return picture;
}

// Joins the build's resources folder with `program/Samples/` and the file name, which may hold
// spaces.
QString SamplePath(const char* name) {
    return QStringLiteral(ORVANDEL_RESOURCES "/program/Samples/") + QString::fromUtf8(name);
}

// A sample photo encoded again as a device with restart markers writes it:
// one every so many rows of blocks.
QByteArray SampleWithRestarts(const char* name, int restartRows) {
    // The sample is decoded by libjpeg, not by the engine. It is then re-encoded as YCbCr at the
    // same size, with a restart marker after every `restartRows` rows of blocks.
    const testing::ReferenceDecode decoded =
        testing::DecodeWithLibjpeg(testing::ReadFile(SamplePath(name)));
    JpegSpec spec = Spec(FixtureColour::YCbCr);
    spec.width = decoded.width;
    spec.height = decoded.height;
    spec.restartRows = restartRows;
    return testing::MakeJpeg(spec, decoded.pixels);
}

// Unlike SampleWithRestarts, this decodes with the engine, so the strip tests compress exactly the
// pixels the program would.
StripPicture SamplePhoto(const char* name, std::uint32_t rowsPerStrip = 0) {
    const Picture photo = engine::DecodeJpegFile(SamplePath(name));
    return {LayoutOf(static_cast<std::uint32_t>(photo.width),
                     static_cast<std::uint32_t>(photo.height), photo.channels, rowsPerStrip),
            {photo.pixels.begin(), photo.pixels.end()}};
}

// Bytes none of whose neighbouring pairs came before, nor holds a 0: in a
// fresh dictionary each of them makes one new code.
class NewPairs {
public:
    // Draws from 1 to 255, so 0 never appears, and redraws until the pair (previous byte, new
    // byte) is unused. The first byte is paired with 0, the value `last_` starts with.
    std::uint8_t next() {
        for (;;) {
            const auto byte = static_cast<std::uint8_t>(1 + random_() % 255);
            if (!seen_[last_ * 256 + byte]) {
                seen_[last_ * 256 + byte] = true;
                last_ = byte;
                return byte;
            }
        }
    }

private:
    // Fixed seed: the sequence, and so where LZW's codes fall, is the same on every run.
    std::mt19937 random_{7};
    // One flag per ordered pair of bytes, indexed previous × 256 + next, 65,536 in all.
    std::vector<bool> seen_ = std::vector<bool>(256 * 256);
    unsigned last_ = 0;
};

// A grey picture whose predictor output, the bytes LZW sees, is exactly that.
StripPicture WithPredictorOutput(std::vector<std::uint8_t> differences, std::uint32_t width) {
    // Pads with zeros to whole rows, then undoes horizontal differencing row by row: each byte
    // becomes the previous output plus its difference mod 256. Differences {5, 3, 250} become {5,
    // 8, 2}, and the predictor turns them back into {5, 3, 250}.
    differences.resize((differences.size() + width - 1) / width * width, 0);
    for (std::size_t row = 0; row < differences.size(); row += width) {
        for (std::size_t i = row + 1; i < row + width; ++i) {
            differences[i] = static_cast<std::uint8_t>(differences[i] + differences[i - 1]);
        }
    }
    // The row count after padding: 45,000 bytes at width 1000 give 45 rows.
    const auto height = static_cast<std::uint32_t>(differences.size() / width);
    // Rows per strip equals the height, so the whole sequence is one strip and one uninterrupted
    // LZW stream.
    return {LayoutOf(width, height, 1, height), std::move(differences)};
}

// The table fills and is cleared at input byte 10,000 + offset, a few bytes
// from the first ratio check at 10,000. 111 codes of zeros take
// 111 x 112 / 2 + 1 bytes; 58 + offset more zeros only lengthen the last
// string; then each new pair is one code, and code 4093, the 3,836th, is
// assigned at byte 9,942 + 58 + offset. What follows puts the later checks
// where only libtiff's counting puts them. With the clear just after the
// check (offset 3), runs of zeros with 1,000 and 506 new pairs between them
// make the ratio at one check equal to the one before, where the bits of the
// clear code and "not improved" decide; with the clear just before it
// (offset -3), the input count starts again at the clear, so the next check
// comes only near byte 20,000.
StripPicture ClearNearCheckpoint(int offset) {
    // Zero runs add one byte per code: code k covers k zeros, so 111 codes cover 1 + 2 + … + 111
    // bytes.
    constexpr int kZeroCodes = 111;
    // 111 × 112 / 2 + 1 = 6,217 zeros, plus 58 + offset more; with offset 3 that is 6,278 bytes
    // before the first new pair.
    std::vector<std::uint8_t> bytes(kZeroCodes * (kZeroCodes + 1) / 2 + 1 + 58 + offset, 0);
    NewPairs pairs;
    // New pairs, one code each, run up to byte 10,000 + offset, where the table fills and is
    // cleared.
    while (bytes.size() < static_cast<std::size_t>(10000 + offset)) {
        bytes.push_back(pairs.next());
    }
    // Zeros up to byte 20,000 cost few codes and keep the ratio high until the next burst of new
    // pairs.
    bytes.resize(20000, 0);
    // 1,000 new pairs are 1,000 codes for 1,000 bytes, which pulls the ratio down at the check
    // that follows.
    for (int i = 0; i < 1000; ++i) {
        bytes.push_back(pairs.next());
    }
    // Zeros again, to byte 35,000, followed by 506 pairs: the count that makes one check's ratio
    // equal the one before.
    bytes.resize(35000, 0);
    for (int i = 0; i < 506; ++i) {
        bytes.push_back(pairs.next());
    }
    // The end is padded to 45,000 bytes, a whole number of rows at width 1000.
    bytes.resize(45000, 0);
    return WithPredictorOutput(std::move(bytes), 1000);
}

// A strip of new pairs only: its last code is assigned with the strip's end.
StripPicture NewPairsOnly(std::uint32_t count) {
    // One row as wide as the count: a single strip whose final code comes with its last byte.
    NewPairs pairs;
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < count) {
        bytes.push_back(pairs.next());
    }
    return WithPredictorOutput(std::move(bytes), count);
}

}  // namespace

// Each private slot is a Qt test function; the `_data` slots supply the rows for the test of the
// same name, which QTest runs once per row.
class CodecTest : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this before every test function and every data row. The previous folder, with
    // everything written in it, is deleted when it is replaced.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    // Start, then shutdown, must each be visible through `isStarted`.
    void startup_round_trip_succeeds() {
        engine::LibraryCodecStartup codec;
        QVERIFY(codec.start());
        QVERIFY(codec.isStarted());
        codec.shutdown();
        QVERIFY(!codec.isStarted());
    }

    // The two numbers after the colour are sampling factors, as the row names show: 2,2 is 4:2:0
    // and 2,1 is 4:2:2. The rows also cover progressive, arithmetic, odd-sized and very wide
    // pictures.
    void tiff_has_exactly_the_pixels_of_libjpegs_decode_data() {
        QTest::addColumn<JpegSpec>("spec");
        QTest::newRow("ycbcr_420") << Spec(FixtureColour::YCbCr, 2, 2);
        QTest::newRow("ycbcr_422") << Spec(FixtureColour::YCbCr, 2, 1);
        QTest::newRow("ycbcr_440") << Spec(FixtureColour::YCbCr, 1, 2);
        QTest::newRow("ycbcr_444") << Spec(FixtureColour::YCbCr, 1, 1);
        QTest::newRow("ycbcr_411") << Spec(FixtureColour::YCbCr, 4, 1);
        QTest::newRow("rgb_stored") << Spec(FixtureColour::Rgb, 1, 1);
        QTest::newRow("grayscale") << Spec(FixtureColour::Gray, 1, 1);
        QTest::newRow("adobe_cmyk") << Spec(FixtureColour::Cmyk, 1, 1);
        QTest::newRow("adobe_ycck") << Spec(FixtureColour::Ycck, 2, 2);
        JpegSpec progressive = Spec(FixtureColour::YCbCr);
        progressive.progressive = true;
        QTest::newRow("progressive") << progressive;
        for (const auto& [name, colour] : {std::pair{"progressive_gray", FixtureColour::Gray},
                                           std::pair{"progressive_cmyk", FixtureColour::Cmyk},
                                           std::pair{"progressive_rgb", FixtureColour::Rgb}}) {
            JpegSpec spec = Spec(colour, 1, 1);
            spec.progressive = true;
            QTest::newRow(name) << spec;
        }
        JpegSpec progressive422 = Spec(FixtureColour::YCbCr, 2, 1);
        progressive422.progressive = true;
        progressive422.width = 1001;
        progressive422.height = 333;
        QTest::newRow("progressive_422_odd_size") << progressive422;
        JpegSpec unrefined = Spec(FixtureColour::YCbCr);
        unrefined.incompleteProgression = true;
        QTest::newRow("progression_never_refined") << unrefined;
        JpegSpec arithmetic = Spec(FixtureColour::YCbCr);
        arithmetic.arithmetic = true;
        QTest::newRow("arithmetic") << arithmetic;
        arithmetic.progressive = true;
        QTest::newRow("progressive_arithmetic") << arithmetic;
        JpegSpec odd = Spec(FixtureColour::YCbCr);
        odd.width = 1001;
        odd.height = 333;  // several strips, partial blocks
        QTest::newRow("odd_size_several_strips") << odd;
        JpegSpec many = Spec(FixtureColour::Rgb, 1, 1);
        many.width = 2000;
        many.height = 701;  // 17 strips, the last one short: more than the buffers
        QTest::newRow("many_strips") << many;
        many.progressive = true;
        QTest::newRow("many_strips_progressive") << many;
        JpegSpec wide = Spec(FixtureColour::Cmyk, 1, 1);
        wide.width = 65500;  // the widest JPEG: one row a strip
        wide.height = 5;
        QTest::newRow("one_row_a_strip") << wide;
    }

    // Decoded whole, or compressed strip by strip while decoding by any number
    // of threads, the file is the same and holds exactly the decoded pixels.
    void tiff_has_exactly_the_pixels_of_libjpegs_decode() {
        // Each row writes the same names in the fresh folder, so files from earlier rows never
        // interfere.
        QFETCH(JpegSpec, spec);
        const QByteArray jpeg = testing::MakeJpeg(spec);
        const QString source = dir_->filePath(QStringLiteral("in.jpg"));
        QVERIFY(testing::WriteFile(source, jpeg));

        const QString target = dir_->filePath(QStringLiteral("out.tiff"));
        engine::WriteTiffFile(engine::DecodeJpegFile(source), target);
        // With 0, 1 and 3 helper threads the strip path must produce the whole decode's file byte
        // for byte, so thread timing can never change the output.
        for (const int helpers : {0, 1, 3}) {
            const QString streamed = dir_->filePath(QStringLiteral("strips%1.tiff").arg(helpers));
            const Picture strips = engine::DecodeJpegFileToTiffStrips(source, {}, helpers);
            // The strip decode hands back compressed strips only; no full pixel buffer is kept.
            QVERIFY(strips.pixels.empty());
            engine::WriteTiffFile(strips, streamed);
            QVERIFY2(testing::ReadFile(streamed) == testing::ReadFile(target),
                     qPrintable(streamed));
        }

        const testing::ReferenceDecode reference = testing::DecodeWithLibjpeg(jpeg);
        const Picture tiff = ReadTiffFile(target);
        QCOMPARE(tiff.width, reference.width);
        QCOMPARE(tiff.height, reference.height);
        QCOMPARE(tiff.channels, reference.channels);
        std::vector<std::uint8_t> expected = reference.pixels;
        // Four channels occur only in the Adobe rows, and the reference decode must have seen the
        // Adobe marker.
        if (reference.channels == 4) {
            QVERIFY(reference.adobe);
            for (auto& v : expected) {
                v = static_cast<std::uint8_t>(255 - v);  // Adobe's CMYK is stored inverted
            }
            QCOMPARE(tiff.model, ColourModel::Cmyk);
        }
        QVERIFY(std::ranges::equal(tiff.pixels, expected));
    }

    // Arithmetic coding carries coefficients that baseline Huffman coding
    // cannot: whatever way the picture is decoded, its pixels are libjpeg's.
    void coefficients_beyond_baseline_range_decode_exactly() {
        // A single 8×8 block of DCT coefficients in zigzag-free index order: 0 is DC, 1 and 8 its
        // two neighbours.
        std::array<short, 64> block{};
        block[0] = -300;
        block[1] = 1027;  // baseline's limit is 1023
        block[8] = -40;
        const QByteArray jpeg = testing::MakeJpegFromCoefficients(block);
        const testing::ReferenceDecode reference = testing::DecodeWithLibjpeg(jpeg);

        // Once decoded whole and once through strips, an in-memory TIFF and back; neither touches
        // a file.
        const Picture whole = engine::DecodeJpeg(Bytes(jpeg));
        QVERIFY(std::ranges::equal(whole.pixels, reference.pixels));
        const Picture back =
            engine::DecodeTiff(engine::EncodeTiff(engine::DecodeJpegToTiffStrips(Bytes(jpeg))));
        QVERIFY(std::ranges::equal(back.pixels, reference.pixels));
    }

    // Every TIFF states its resolution: the JFIF density with a unit, else the
    // JFIF aspect ratio with no unit, else the EXIF resolution in inches or
    // centimetres, else the 72 pixels per inch readers assume.
    void metadata_is_carried_over_when_it_makes_sense_data() {
        // Resolution units are TIFF's: 1 none, 2 inch, 3 centimetre. The rows show that JFIF unit
        // 1 becomes 2, JFIF unit 2 becomes 3, and unit 0 becomes 1.
        QTest::addColumn<JpegSpec>("spec");
        QTest::addColumn<bool>("iccKept");
        QTest::addColumn<double>("xResolution");
        QTest::addColumn<double>("yResolution");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("orientation");  // 0: no orientation tag
        using testing::ExifBlock;
        JpegSpec s = Spec(FixtureColour::YCbCr);
        s.icc = testing::IccProfile("RGB ");
        s.xDensity = 300;
        s.yDensity = 300;
        // No density unit is set on this spec, yet inches are expected, so the fixture's default
        // JFIF unit is taken to be dots per inch.
        QTest::newRow("rgb_profile_and_jfif_dpi") << s << true << 300.0 << 300.0 << 2 << 0;
        s = Spec(FixtureColour::Gray, 1, 1);
        s.icc = testing::IccProfile("RGB ");
        // An ICC profile is kept only when its colour space matches the picture's; an RGB profile
        // on grey is dropped.
        QTest::newRow("rgb_profile_on_gray_dropped") << s << false << 72.0 << 72.0 << 2 << 0;
        s.icc = testing::IccProfile("GRAY");
        QTest::newRow("gray_profile_on_gray_kept") << s << true << 72.0 << 72.0 << 2 << 0;
        s = Spec(FixtureColour::Cmyk, 1, 1);
        s.icc = testing::IccProfile("CMYK", 70000);  // split over two segments
        QTest::newRow("large_cmyk_profile_kept") << s << true << 72.0 << 72.0 << 2 << 0;
        s = Spec(FixtureColour::YCbCr);
        s.densityUnit = 2;
        s.xDensity = 118;
        s.yDensity = 118;
        QTest::newRow("jfif_dots_per_centimetre") << s << false << 118.0 << 118.0 << 3 << 0;
        s.densityUnit = 1;
        s.xDensity = 200;
        s.yDensity = 100;
        // EXIF entries are tag, type and value: 0x011A and 0x011B are the X and Y resolution as
        // rationals (type 5), and 0x0128 is the unit as a short (type 3).
        s.exif = ExifBlock({{0x011A, 5, 300}, {0x011B, 5, 300}, {0x0128, 3, 2}});
        QTest::newRow("jfif_density_before_exif") << s << false << 200.0 << 100.0 << 2 << 0;
        s = Spec(FixtureColour::YCbCr);
        s.densityUnit = 0;
        s.xDensity = 1;
        s.yDensity = 1;
        QTest::newRow("jfif_square_pixels_without_unit") << s << false << 1.0 << 1.0 << 1 << 0;
        s.xDensity = 2;
        s.exif = ExifBlock({{0x011A, 5, 300}, {0x011B, 5, 300}, {0x0128, 3, 2}});
        QTest::newRow("exif_resolution_before_a_jfif_ratio_without_unit")
            << s << false << 300.0 << 300.0 << 2 << 0;
        s = Spec(FixtureColour::YCbCr);
        s.jfif = false;
        // A fourth number is the denominator: 480/2 gives the expected 240 pixels per centimetre,
        // since the unit is 3. Orientation 6 is copied as it stands.
        s.exif = ExifBlock({{0x0112, 3, 6}, {0x011A, 5, 480, 2}, {0x011B, 5, 200}, {0x0128, 3, 3}});
        QTest::newRow("exif_resolution_and_orientation") << s << false << 240.0 << 200.0 << 3 << 6;
        s.exif = ExifBlock({{0x0112, 3, 8}, {0x011A, 5, 350}, {0x011B, 5, 350}}, true);
        QTest::newRow("big_endian_exif_inches_by_default")
            << s << false << 350.0 << 350.0 << 2 << 8;
        // EXIF unit 1 (none) gives no usable resolution, so the default of 72 per inch applies.
        s.exif = ExifBlock({{0x011A, 5, 300}, {0x011B, 5, 300}, {0x0128, 3, 1}});
        QTest::newRow("exif_resolution_without_unit_ignored")
            << s << false << 72.0 << 72.0 << 2 << 0;
        // Orientation 9 is outside TIFF's 1–8 and is dropped along with zero resolutions.
        s.exif = ExifBlock({{0x0112, 3, 9}, {0x011A, 5, 0}, {0x011B, 5, 0}});
        QTest::newRow("nonsense_orientation_and_zero_resolution")
            << s << false << 72.0 << 72.0 << 2 << 0;
        s.exif = ExifBlock({{0x011A, 5, 300, 0}, {0x011B, 5, 300, 0}});
        QTest::newRow("zero_denominator") << s << false << 72.0 << 72.0 << 2 << 0;
        // Cut to 20 bytes, the block ends inside its directory, and nothing from it is used.
        s.exif = ExifBlock({{0x0112, 3, 3}}).left(20);
        QTest::newRow("truncated_exif_ignored") << s << false << 72.0 << 72.0 << 2 << 0;
        // A big-endian header whose directory offset field holds all ones, far past the block's 14
        // bytes.
        s.exif = QByteArray("Exif\0\0MM\0\x2a\xff\xff\xff\xff", 14);
        QTest::newRow("exif_directory_out_of_bounds") << s << false << 72.0 << 72.0 << 2 << 0;
        s.exif.clear();
        QTest::newRow("neither_jfif_nor_exif") << s << false << 72.0 << 72.0 << 2 << 0;
    }

    void metadata_is_carried_over_when_it_makes_sense() {
        QFETCH(JpegSpec, spec);
        QFETCH(bool, iccKept);
        QFETCH(double, xResolution);
        QFETCH(double, yResolution);
        QFETCH(int, unit);
        QFETCH(int, orientation);
        const QString jpeg = dir_->filePath(QStringLiteral("in.jpg"));
        const QString tiff = dir_->filePath(QStringLiteral("out.tiff"));
        QVERIFY(testing::WriteFile(jpeg, testing::MakeJpeg(spec)));
        engine::WriteTiffFile(engine::DecodeJpegFile(jpeg), tiff);

        const TiffReader read(tiff);
        QVERIFY(read.open());
        std::uint32_t iccSize = 0;
        void* icc = nullptr;
        // TIFFGetField returns 1 only when the tag is in the file, so this checks both presence
        // and absence against `iccKept`.
        QCOMPARE(TIFFGetField(read.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1, iccKept);
        if (iccKept) {
            QCOMPARE(QByteArray(static_cast<const char*>(icc), static_cast<qsizetype>(iccSize)),
                     spec.icc);
        }
        // Each of the three stated in the file, none taken from libtiff's defaults.
        float x = 0;
        float y = 0;
        std::uint16_t storedUnit = 0;
        QVERIFY(TIFFGetField(read.get(), TIFFTAG_XRESOLUTION, &x) == 1);
        QVERIFY(TIFFGetField(read.get(), TIFFTAG_YRESOLUTION, &y) == 1);
        QVERIFY(TIFFGetField(read.get(), TIFFTAG_RESOLUTIONUNIT, &storedUnit) == 1);
        QCOMPARE(x, static_cast<float>(xResolution));
        QCOMPARE(y, static_cast<float>(yResolution));
        QCOMPARE(int{storedUnit}, unit);
        std::uint16_t storedOrientation = 0;
        // The result is not checked: a file without the tag leaves the value 0, which is what "no
        // orientation tag" rows expect.
        TIFFGetField(read.get(), TIFFTAG_ORIENTATION, &storedOrientation);
        QCOMPARE(int{storedOrientation}, orientation);
    }

    // Bytes libjpeg skipped and could not place convert wherever they are, as
    // real devices write them, and the picture says so; whatever libjpeg had
    // to make up (data cut short, a bad code, a lost restart marker, an
    // inconsistent progression) refuses the picture. The device-like files
    // are made from the program's own sample photos.
    void libjpeg_warnings_decide_whether_a_picture_converts_data() {
        // A row either converts, giving `intact`'s pixels and a warning containing `warned`, or is
        // refused with every string in `refusedFor` in the error.
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<QByteArray>("intact");       // whose pixels it must give; empty: refused
        QTest::addColumn<QString>("warned");          // in the picture's warning; empty: none
        QTest::addColumn<QStringList>("refusedFor");  // in the error when refused
        JpegSpec s = Spec(FixtureColour::YCbCr);
        const QByteArray plain = testing::MakeJpeg(s);
        const qsizetype scan = ScanDataStart(plain);
        // Twenty bytes that are no marker, inserted where libjpeg expects one.
        const QByteArray stray(20, '\x5A');
        const QString damaged = QStringLiteral("the picture data are damaged (Corrupt JPEG data: ");
        const auto converted = [](const char* name, const QByteArray& jpeg,
                                  const QByteArray& intact, const char* warned = "") {
            QTest::newRow(name) << jpeg << intact << QString::fromUtf8(warned) << QStringList();
        };
        const auto refused = [](const char* name, const QByteArray& jpeg,
                                const QStringList& reasons) {
            QTest::newRow(name) << jpeg << QByteArray() << QString() << reasons;
        };

        JpegSpec comment = s;
        // A comment segment: FF FE, a length of 4 that counts its own two bytes, then "hi".
        comment.extraSegmentsRaw = QByteArray("\xFF\xFE\x00\x04hi", 6);
        JpegSpec app0 = comment;  // a comment, then the stray bytes, then the JFIF segment
        app0.extraSegmentsRaw += stray;
        converted("stray_bytes_before_app0_header", testing::MakeJpeg(app0),
                  testing::MakeJpeg(comment), "20 extraneous bytes before marker 0xe0");
        converted("stray_bytes_before_sos_header",
                  QByteArray(plain).insert(plain.indexOf("\xFF\xDA"), stray), plain,
                  "20 extraneous bytes before marker 0xda");
        // Byte 11 is APP0's major version: SOI (2) + marker (2) + length (2) + "JFIF\0" (5) = 11.
        QByteArray jfif2 = plain;
        jfif2[11] = 2;  // APP0's major version
        converted("unknown_jfif_major_version", jfif2, jfif2);
        JpegSpec icc = s;
        // An APP2 segment whose 16-byte length holds the ICC_PROFILE label and only two more
        // bytes.
        icc.extraSegmentsRaw = QByteArray("\xFF\xE2\x00\x10ICC_PROFILE\x00\x00\x01", 18);
        converted("broken_icc_segment", testing::MakeJpeg(icc), testing::MakeJpeg(icc));
        JpegSpec exif = s;
        // An APP1 segment whose length of 6 covers its length field and "Exif", with no TIFF
        // header after them.
        exif.extraSegmentsRaw = QByteArray(
            "\xFF\xE1\x00\x06"
            "Exif",
            8);
        converted("malformed_exif_segment", testing::MakeJpeg(exif), testing::MakeJpeg(exif));

        // A document scanner's junk after each restart interval's data.
        const QByteArray scanned = SampleWithRestarts("Dusk over the lake.jpg", 2);
        converted("scanner_junk_before_every_restart_marker",
                  testing::WithBytesBeforeMarkers(scanned, 0xD0, 0xD7, testing::JunkBytes(2634, 1)),
                  scanned, "Corrupt JPEG data: 2634 extraneous bytes before marker 0xd");
        // An encoder's padding before EOI.
        const QByteArray photo = testing::ReadFile(SamplePath("Hills in grey.jpg"));
        // A single byte of padding before EOI is expected to pass silently, while 16 or 512 bytes
        // must warn.
        for (const auto& [name, padding, warned] :
             {std::tuple{"one_zero_byte_before_eoi", QByteArray(1, '\0'), ""},
              std::tuple{"one_random_byte_before_eoi", testing::JunkBytes(1, 2), ""},
              std::tuple{"16_zero_bytes_before_eoi", QByteArray(16, '\0'),
                         "extraneous bytes before marker 0xd9"},
              std::tuple{"16_random_bytes_before_eoi", testing::JunkBytes(16, 3),
                         "extraneous bytes before marker 0xd9"},
              std::tuple{"512_zero_bytes_before_eoi", QByteArray(512, '\0'),
                         "extraneous bytes before marker 0xd9"},
              std::tuple{"512_random_bytes_before_eoi", testing::JunkBytes(512, 4),
                         "extraneous bytes before marker 0xd9"}}) {
            converted(name, testing::WithBytesBeforeMarkers(photo, 0xD9, 0xD9, padding), photo,
                      warned);
        }
        // cjpeg -restart 1, and bytes before each restart marker.
        const QByteArray everyRow = SampleWithRestarts("Upright with profile.jpg", 1);
        converted("restart_every_row_4_zero_bytes_before_each",
                  testing::WithBytesBeforeMarkers(everyRow, 0xD0, 0xD7, QByteArray(4, '\0')),
                  everyRow, "extraneous bytes before marker 0xd");
        converted("restart_every_row_8_random_bytes_before_each",
                  testing::WithBytesBeforeMarkers(everyRow, 0xD0, 0xD7, testing::JunkBytes(8, 5)),
                  everyRow, "8 extraneous bytes before marker 0xd");
        const QByteArray sunset = testing::ReadFile(SamplePath("Progressive sunset.jpg"));
        // The stray bytes go before each marker from 0xC4 to 0xDA, which in a progressive file
        // falls between its scans.
        converted("stray_bytes_between_the_scans",
                  testing::WithBytesBeforeMarkers(sunset, 0xC4, 0xDA, stray), sunset,
                  "extraneous bytes before marker 0x");
        JpegSpec progressiveSpec = s;
        progressiveSpec.progressive = true;
        const QByteArray progressive = testing::MakeJpeg(progressiveSpec);
        const qsizetype firstScanEnd = EntropyDataEnd(progressive);
        // Only the first scan, then EOI: a progressive picture never refined, which libjpeg
        // renders without making anything up.
        const QByteArray firstScanOnly = progressive.left(firstScanEnd) + QByteArray("\xFF\xD9", 2);
        converted("progressive_without_its_later_scans", firstScanOnly, firstScanOnly);

        QByteArray badCode = plain;
        // Four stuffed FF 00 pairs early in the scan decode as 0xFF data bytes, which form no
        // valid Huffman code.
        badCode.replace(scan + 4, 8, QByteArray("\xFF\x00\xFF\x00\xFF\x00\xFF\x00", 8));
        refused("bad_huffman_code", badCode, {damaged + QStringLiteral("bad Huffman code)")});
        // Thirty bytes of scan then EOI gives "premature end of data segment". Forty bytes with no
        // EOI at all is the "cut short" case.
        refused("premature_end_of_data_segment", plain.left(scan + 30) + QByteArray("\xFF\xD9", 2),
                {damaged + QStringLiteral("premature end of data segment)")});
        refused("truncated", plain.left(scan + 40),
                {QStringLiteral("the file is cut short (Premature end of JPEG file)")});
        JpegSpec restartSpec = s;
        restartSpec.restartRows = 1;
        QByteArray lostRestart = testing::MakeJpeg(restartSpec);
        // The first RST0 after the scan starts is turned into RST5, out of the D0, D1, … sequence
        // libjpeg expects.
        lostRestart[lostRestart.indexOf("\xFF\xD0", ScanDataStart(lostRestart)) + 1] = '\xD5';
        refused("lost_restart_marker", lostRestart,
                {damaged + QStringLiteral("found marker 0xd5 instead of RST0)")});
        const qsizetype firstScan = progressive.indexOf("\xFF\xDA");
        // The first scan, from its SOS through its data, is inserted again right after itself, so
        // a scan repeats and the progression no longer adds up.
        refused("inconsistent_progression",
                QByteArray(progressive)
                    .insert(firstScanEnd, progressive.mid(firstScan, firstScanEnd - firstScan)),
                {damaged.left(damaged.indexOf(QLatin1Char('('))) +
                 QStringLiteral("(Inconsistent progression sequence")});
    }

    void libjpeg_warnings_decide_whether_a_picture_converts() {
        QFETCH(QByteArray, jpeg);
        QFETCH(QByteArray, intact);
        QFETCH(QString, warned);
        QFETCH(QStringList, refusedFor);
        const QString path = dir_->filePath(QStringLiteral("warned.jpg"));
        QVERIFY(testing::WriteFile(path, jpeg));
        // Converting rows: both decodes must succeed, so any RuntimeError is reported as a failure
        // with its text.
        if (refusedFor.isEmpty()) {
            Picture decoded;
            Picture strips;
            try {
                decoded = engine::DecodeJpegFile(path);
                // One helper thread: the strip path must report the same warnings as the whole
                // decode.
                strips = engine::DecodeJpegFileToTiffStrips(path, {}, 1);
            } catch (const platform::RuntimeError& error) {
                QFAIL(qPrintable(error.description()));
            }
            // No converting row carries a usable ICC profile; the broken APP2 segment in
            // particular must not produce one.
            QVERIFY(decoded.iccProfile.empty());
            QVERIFY(std::ranges::equal(decoded.pixels, testing::DecodeWithLibjpeg(intact).pixels));
            const QString first = QString::fromStdString(decoded.warnings.first);
            QCOMPARE(decoded.warnings.any(), !warned.isEmpty());
            // An empty `warned` is contained in any text, so in that case only the `any()` check
            // above matters.
            QVERIFY2(first.contains(warned), qPrintable(first));
            QCOMPARE(strips.warnings.first, decoded.warnings.first);
            QCOMPARE(strips.warnings.count, decoded.warnings.count);
            return;
        }
        try {
            engine::DecodeJpegFile(path);
            QFAIL("expected the damaged picture to be refused");
        } catch (const platform::RuntimeError& error) {
            // Damaged and cut-short pictures all share error number 481, with the path in
            // parentheses and the reason after it.
            QCOMPARE(error.number(), 481);
            QVERIFY2(error.description().startsWith(QStringLiteral("Invalid picture (") + path +
                                                    QStringLiteral("): ")),
                     qPrintable(error.description()));
            for (const QString& reason : refusedFor) {
                QVERIFY2(error.description().contains(reason), qPrintable(error.description()));
            }
        }
    }

    void bad_input_is_one_clear_error_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("reason");
        const QByteArray good = testing::MakeJpeg(Spec(FixtureColour::YCbCr));
        // Every row expects 481; only the reason text tells the rows apart.
        QTest::newRow("zero_bytes") << QByteArray() << 481 << "empty";
        QTest::newRow("png_named_jpg")
            << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << 481 << "not a JPEG file";
        QTest::newRow("text_named_jpg")
            << QByteArray("holiday notes\n") << 481 << "not a JPEG file";
        // An extended-sequential frame header (C1) at 12-bit precision.
        QTest::newRow("twelve_bit") << WithSof(good, '\xC1', 12, 32, 48) << 481 << "precision 12";
        // A lossless frame header (C3), which is expected to be refused as an invalid picture.
        QTest::newRow("lossless") << WithSof(good, '\xC3', 8, 32, 48) << 481 << "Invalid picture";
        // Broken after several strips went to the compressing threads.
        JpegSpec large = Spec(FixtureColour::YCbCr);
        large.width = 2000;
        large.height = 700;
        const QByteArray big = testing::MakeJpeg(large);
        // Three fifths of a 2000×700 picture: several strips have been submitted by the time the
        // data run out.
        QTest::newRow("truncated_after_several_strips")
            << big.left(big.size() * 3 / 5) << 481 << "Premature end of JPEG file";
        large.progressive = true;
        const QByteArray progressive = testing::MakeJpeg(large);
        QTest::newRow("progressive_truncated")
            << progressive.left(progressive.size() * 3 / 5) << 481 << "Premature end of JPEG file";
    }

    // The same error whether the picture is decoded whole or into strips.
    void bad_input_is_one_clear_error() {
        QFETCH(QByteArray, content);
        QFETCH(int, number);
        QFETCH(QString, reason);
        const QString path = dir_->filePath(QStringLiteral("bad.jpg"));
        QVERIFY(testing::WriteFile(path, content));
        // The same file goes through the whole decode and through the strip decode with 0 and with
        // 3 helpers; every route must give the same number and reason.
        const std::function<void()> loaders[] = {
            [&] { engine::DecodeJpegFile(path); },
            [&] { engine::DecodeJpegFileToTiffStrips(path, {}, 0); },
            [&] { engine::DecodeJpegFileToTiffStrips(path, {}, 3); }};
        for (const std::function<void()>& load : loaders) {
            try {
                load();
                QFAIL("expected an error");
            } catch (const platform::RuntimeError& error) {
                QCOMPARE(error.number(), number);
                QVERIFY2(error.description().contains(path), qPrintable(error.description()));
                QVERIFY2(error.description().contains(reason), qPrintable(error.description()));
            }
        }
    }

    void paths_that_are_no_file_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("number");
        // 53 for a missing file, 75 for a path that is no regular file, 70 for one that may not be
        // read.
        QTest::newRow("missing_file") << "missing" << 53;
        QTest::newRow("folder_named_jpg") << "folder" << 75;
        QTest::newRow("fifo_named_jpg") << "fifo" << 75;  // must not block
        QTest::newRow("nul_after_a_real_photo") << "nul" << 53;
        QTest::newRow("file_the_user_may_not_read") << "unreadable" << 70;
    }

    void paths_that_are_no_file() {
        QFETCH(QString, kind);
        QFETCH(int, number);
        QString path = dir_->filePath(QStringLiteral("x.jpg"));
        if (kind == QStringLiteral("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QStringLiteral("fifo")) {
            // A FIFO would block a plain open until a writer appears; it must be refused as no
            // file instead.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QStringLiteral("nul")) {
            QVERIFY(testing::WriteFile(path, testing::MakeJpeg(Spec(FixtureColour::Rgb, 1, 1))));
            // The text before the NUL names a real photo. The whole path, NUL included, must be
            // reported as missing, not opened as that photo.
            path += QChar(0) + QStringLiteral(".jpg");
        } else if (kind == QStringLiteral("unreadable")) {
            QVERIFY(testing::WriteFile(path, testing::MakeJpeg(Spec(FixtureColour::Rgb, 1, 1))));
            // Mode 0 on the file. The folder gets 0755 so that another user can reach the file and
            // be refused by its own permissions.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
            QVERIFY(::chmod(QFile::encodeName(dir_->path()).constData(), 0755) == 0);
        }
        // Root reads every file: the file's permissions are checked as another user's.
        std::optional<AsOrdinaryUser> user;
        if (kind == QStringLiteral("unreadable")) {
            // Held in an optional so the identity change is undone when it is destroyed at the end
            // of the function.
            user.emplace();
        }
        // The first call proves an exception is thrown; the second catches it to inspect its
        // number and text.
        QVERIFY_THROWS_EXCEPTION(platform::RuntimeError, engine::DecodeJpegFile(path));
        try {
            engine::DecodeJpegFile(path);
        } catch (const platform::RuntimeError& error) {
            QCOMPARE(error.number(), number);
            QVERIFY(error.description().contains(path));
            // What went wrong is said once ("Permission denied", not twice).
            QCOMPARE(error.description().count(platform::DescriptionOf(number)), 1);
        }
    }

    void encoder_lookup_ignores_case_data() {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<bool>("found");
        QTest::newRow("lower_case") << "image/tiff" << true;
        QTest::newRow("capitals") << "IMAGE/TIFF" << true;
        QTest::newRow("word_capitals") << "Image/Tiff" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no_such_encoder") << "image/x-unknown" << false;
    }

    void encoder_lookup_ignores_case() {
        QFETCH(QString, mime);
        QFETCH(bool, found);
        // Filled only when an encoder is found: null afterwards means not found.
        QUuid id;
        QCOMPARE(convert::FindEncoderByMime(mime, id), found);
        QCOMPARE(id.isNull(), !found);
    }

    // The run loads each source into the file begun for its output; the file
    // is the same, byte for byte, as one written from the whole picture.
    void file_begun_while_loading_is_the_one_written_whole() {
        JpegSpec progressive = Spec(FixtureColour::YCbCr);
        progressive.progressive = true;
        // Large enough to need several strips while decoding progressively.
        progressive.width = 900;
        progressive.height = 700;
        JpegSpec cmyk = Spec(FixtureColour::Cmyk, 1, 1);
        cmyk.icc = testing::IccProfile("CMYK");
        JpegSpec gray = Spec(FixtureColour::Gray, 1, 1);
        gray.xDensity = 300;
        gray.yDensity = 150;
        // A make tag (0x010F, ASCII) with count 0 and an X resolution with denominator 1, carried
        // along with JFIF densities.
        gray.exif = testing::ExifBlock({{0x010F, 2, 0}, {0x011A, 5, 300, 1}});
        // Noise keeps LZW from shrinking it: its strips go to the file in
        // pieces larger than the writer gathers.
        JpegSpec noisy = Spec(FixtureColour::YCbCr, 1, 1);
        noisy.width = 2000;
        noisy.height = 300;
        noisy.quality = 100;
        // A linear congruential generator whose top byte is taken, so the sequence repeats exactly
        // from run to run.
        std::vector<std::uint8_t> noise(std::size_t{2000} * 300 * 3);
        std::generate(noise.begin(), noise.end(), [state = 12345U]() mutable {
            state = state * 1103515245U + 12345U;
            return static_cast<std::uint8_t>(state >> 24);
        });
        int n = 0;
        for (const JpegSpec& spec : {progressive, cmyk, gray, noisy}) {
            const QString source = dir_->filePath(QStringLiteral("s%1.jpg").arg(n));
            const QString streamed = dir_->filePath(QStringLiteral("streamed%1.tiff").arg(n));
            const QString whole = dir_->filePath(QStringLiteral("whole%1.tiff").arg(n));
            ++n;
            // The noisy spec is told apart by its width and encoded from the noise; the others use
            // the fixture's own pixels.
            QVERIFY(testing::WriteFile(source, spec.width == noisy.width
                                                   ? testing::MakeJpeg(spec, noise)
                                                   : testing::MakeJpeg(spec)));
            // Decoding streams the compressed strips into a file begun for `streamed`. The result
            // names that file instead of holding pixels.
            const Picture loaded =
                convert::LoadBitmapFor(source, QStringLiteral("image/tiff"), streamed);
            QVERIFY(loaded.tiffFile);
            // The file begun while loading is not yet at the output's name; only saving puts it
            // there.
            QVERIFY(!QFile::exists(streamed));  // nothing has the output's name yet
            QVERIFY(convert::SaveBitmapAs(&loaded, streamed, QStringLiteral("image/tiff")));
            // The reference: the same source decoded whole and written in one go.
            engine::WriteTiffFile(engine::DecodeJpegFile(source), whole);
            QVERIFY(!testing::ReadFile(streamed).isEmpty());
            QCOMPARE(testing::ReadFile(streamed), testing::ReadFile(whole));
            // whose strips are libtiff's own LZW of the decoded pixels
            const Picture decoded = engine::DecodeJpegFile(source);
            const testing::Strips written = RawStripsOf(streamed);
            QVERIFY(!written.empty());
            // The strips must equal libtiff's own LZW of the engine's decoded pixels, laid out as
            // the engine lays them out.
            QVERIFY(written == testing::LibtiffLzwStrips(decoded.pixels, StripLayout::Of(decoded)));
            // and as the writer in memory makes it, which never touches a file
            const std::vector<std::uint8_t> inMemory =
                engine::EncodeTiff(engine::DecodeJpegFile(source));
            QCOMPARE(testing::ReadFile(streamed),
                     QByteArray(reinterpret_cast<const char*>(inMemory.data()),
                                static_cast<qsizetype>(inMemory.size())));
        }
    }

    void strips_are_libtiffs_lzw_bytes_data() {
        QTest::addColumn<StripPicture>("picture");
        QTest::newRow("noise_clears_the_table_often") << Noise(300, 200, 3);
        QTest::newRow("flat_colour_long_runs") << Flat(700, 400, {200, 30, 90});
        QTest::newRow("gradients") << Gradients(640, 360, 3);
        QTest::newRow("photo") << SamplePhoto("Dusk over the lake.jpg");
        QTest::newRow("grey_photo") << SamplePhoto("Hills in grey.jpg");
        QTest::newRow("cmyk_photo") << SamplePhoto("Print proof CMYK.jpg");
        QTest::newRow("cmyk_gradients") << Gradients(300, 200, 4);
        QTest::newRow("one_pixel_wide_rgb") << Noise(1, 3000, 3);
        QTest::newRow("one_pixel_wide_grey") << Gradients(1, 9000, 1);
        QTest::newRow("strips_of_one_row") << SamplePhoto("Upright with profile.jpg", 1);
        // Offset 3 puts the table clear three bytes after the ratio check at byte 10,000.
        QTest::newRow("ratio_check_just_before_a_table_clear") << ClearNearCheckpoint(3);
        QTest::newRow("input_passes_10000_bytes_just_after_a_table_clear")
            << ClearNearCheckpoint(-3);
        // 253 codes: the end code goes out at 10 bits, as after code 511.
        QTest::newRow("end_code_as_the_codes_widen") << NewPairsOnly(254);
        // 3,835 codes: a clear, then the end code at 9 bits.
        QTest::newRow("end_code_as_the_table_fills") << NewPairsOnly(3836);
    }

    // Our predictor and LZW, on the program's own path (strips on two
    // threads, encoders lent from strip to strip), give libtiff's strips
    // exactly.
    void strips_are_libtiffs_lzw_bytes() {
        QFETCH(StripPicture, picture);
        const StripLayout& layout = picture.layout;
        // The reference, and the check that libtiff cut the picture into the same number of strips
        // as the layout says.
        const testing::Strips expected = testing::LibtiffLzwStrips(picture.pixels, layout);
        QCOMPARE(expected.size(), std::size_t{layout.stripCount()});

        // One helper thread. Each strip's buffer is taken, filled with its rows and submitted in
        // order; `finish` returns the compressed strips by strip index.
        engine::ParallelStripCompressor compressor(layout, 1);
        for (std::uint32_t strip = 0; strip < layout.stripCount(); ++strip) {
            engine::ParallelStripCompressor::Rows rows = compressor.takeBuffer(strip);
            // Copies the strip's rows starting at its first row; `rows.size()` is that strip's
            // byte count, which is shorter for a short last strip.
            std::copy_n(picture.pixels.data() + layout.firstRowOf(strip) * layout.rowBytes(),
                        rows.size(), rows.data());
            compressor.submit(strip, std::move(rows));
        }
        const testing::Strips ours = compressor.finish().strips;
        QCOMPARE(ours.size(), expected.size());
        for (std::size_t strip = 0; strip < ours.size(); ++strip) {
            // No strip outgrows the bound the choice of BigTIFF counts on.
            QVERIFY(ours[strip].size() <= engine::LzwStripEncoder::MostBytesFor(
                                              layout.rowsIn(strip) * layout.rowBytes()));
            QVERIFY2(ours[strip] == expected[strip],
                     qPrintable(QStringLiteral("strip %1: %2 bytes, libtiff's %3")
                                    .arg(strip)
                                    .arg(ours[strip].size())
                                    .arg(expected[strip].size())));
        }
    }

    void either_tiff_format_reads_back_exactly_data() {
        QTest::addColumn<bool>("big");
        QTest::addColumn<int>("version");
        // TIFF's version field: 42 for classic files, 43 for BigTIFF.
        QTest::newRow("classic") << false << 42;
        QTest::newRow("bigtiff") << true << 43;
    }

    // The format chosen for a picture is the only difference: libtiff reads
    // the same pixels and the camera's exact values from either.
    void either_tiff_format_reads_back_exactly() {
        QFETCH(bool, big);
        QFETCH(int, version);
        testing::ExifTree exif;
        exif.first = {{0x010F, 2, 6, QByteArray("Canon\0", 6)}};
        exif.exif = {{0x829A, 5, 1, testing::TiffNumbers({1, 80}, 4)}};  // 1/80 s
        JpegSpec spec = Spec(FixtureColour::YCbCr);
        spec.exif = testing::ExifBlock(exif);
        const QString source = dir_->filePath(QStringLiteral("either.jpg"));
        const QString target = dir_->filePath(QStringLiteral("either.tiff"));
        QVERIFY(testing::WriteFile(source, testing::MakeJpeg(spec)));
        const Picture picture = engine::DecodeJpegFile(source);
        {
            // The writer is scoped so the file is finished and closed before it is read back.
            engine::TiffFileWriter writer(target, {});
            writer.begin(picture, big ? engine::TiffFormat::Big : engine::TiffFormat::Classic);
            const engine::TiffStrips strips = engine::CompressPixels(picture);
            for (std::uint32_t strip = 0; strip < strips.strips.size(); ++strip) {
                writer.writeStrip(strip, strips.strips[strip]);
            }
            writer.finish();
        }
        const QByteArray bytes = testing::ReadFile(target);
        QVERIFY(bytes.size() > 16);
        // The version sits at byte offset 2, read in the byte order the writer uses, which is the
        // machine's own.
        QCOMPARE(engine::GetU16(Bytes(bytes), 2, engine::kNativeByteOrder), version);
        const Picture back = ReadTiffFile(target);
        QCOMPARE(back.width, picture.width);
        QCOMPARE(back.height, picture.height);
        QVERIFY(back.pixels == picture.pixels);
        const engine::TiffHandle tif(TIFFOpen(QFile::encodeName(target).constData(), "r"));
        QVERIFY(tif);
        toff_t exifAt = 0;
        float exposure = 0;
        QVERIFY(TIFFGetField(tif.get(), TIFFTAG_EXIFIFD, &exifAt) == 1);
        QVERIFY(TIFFReadEXIFDirectory(tif.get(), exifAt) == 1);
        QVERIFY(TIFFGetField(tif.get(), EXIFTAG_EXPOSURETIME, &exposure) == 1);
        // 1/80 is 0.0125, compared as the float libtiff returns.
        QCOMPARE(exposure, 1.0F / 80);
        // libtiff alone would write it through a float, as 0.01250000019
        QVERIFY(bytes.contains(QByteArray("\x01\0\0\0\x50\0\0\0", 8)));
    }

    void tiff_format_follows_the_largest_file_possible_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("channels");
        QTest::addColumn<qulonglong>("metadataBytes");
        QTest::addColumn<bool>("big");
        QTest::newRow("one_pixel") << 1 << 1 << 1 << 0ULL << false;
        QTest::newRow("100_megapixel_photo") << 12288 << 8192 << 3 << 200000ULL << false;
        // 30,000 RGB pixels make strips of two rows, each 270,196 bytes at
        // LZW's worst; with its directory a classic file holds 15,894 of them.
        QTest::newRow("most_rows_a_classic_file_holds") << 30000 << 31788 << 3 << 0ULL << false;
        // One row more needs 15,895 strips, one strip beyond what a classic file holds.
        QTest::newRow("one_row_more") << 30000 << 31789 << 3 << 0ULL << true;
        QTest::newRow("metadata_tips_it_over") << 30000 << 31788 << 3 << 200000ULL << true;
        // Within the 3 GB that decoded pictures once were limited to, yet
        // LZW could take it past 4 GiB.
        QTest::newRow("32000_squared_rgb") << 32000 << 32000 << 3 << 0ULL << true;
        QTest::newRow("largest_grey") << 65500 << 65500 << 1 << 0ULL << true;
        QTest::newRow("largest_cmyk") << 65500 << 65500 << 4 << 0ULL << true;
        QTest::newRow("one_pixel_wide_tallest") << 1 << 65500 << 4 << 0ULL << false;
    }

    void tiff_format_follows_the_largest_file_possible() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, channels);
        QFETCH(qulonglong, metadataBytes);
        QFETCH(bool, big);
        StripLayout layout;
        layout.width = static_cast<std::uint32_t>(width);
        layout.height = static_cast<std::uint32_t>(height);
        layout.channels = channels;
        // Rows per strip are chosen as the engine chooses them, so the worst-case size matches
        // what would really be written.
        layout.rowsPerStrip = engine::TiffRowsPerStrip(layout.rowBytes(), layout.height);
        const engine::TiffFormat format = engine::TiffFormatFor(layout, metadataBytes);
        QCOMPARE(format == engine::TiffFormat::Big, big);
        // BigTIFF is chosen exactly when the largest possible file exceeds 4,294,967,295 bytes,
        // the most a classic file's 32-bit offsets can address.
        QCOMPARE(engine::MostTiffBytes(layout, metadataBytes) >
                     std::numeric_limits<std::uint32_t>::max(),
                 big);
    }

    // A document's format is decided from all its pages together: pages each
    // of which a classic file holds alone may not fit one together.
    void document_format_follows_all_its_pages_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("big");
        QTest::newRow("one_page_of_600_megapixels") << 30000 << 20000 << 3 << 1 << false;
        QTest::newRow("two_pages_of_600_megapixels") << 30000 << 20000 << 3 << 2 << true;
        QTest::newRow("ten_grey_scans") << 5100 << 7000 << 1 << 10 << false;
        QTest::newRow("a_hundred_photos_of_24_megapixels") << 6000 << 4000 << 3 << 100 << true;
    }

    void document_format_follows_all_its_pages() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, channels);
        QFETCH(int, pages);
        QFETCH(bool, big);
        // Only the header fields: no pixels are needed to choose a format.
        Picture header;
        header.width = width;
        header.height = height;
        header.channels = channels;
        header.model = channels == 1 ? ColourModel::Gray : ColourModel::Rgb;
        const std::vector<Picture> headers(static_cast<std::size_t>(pages), header);
        // Every row's single page fits a classic file alone; only the total across pages decides.
        QCOMPARE(engine::TiffFormatOf(header), engine::TiffFormat::Classic);
        QCOMPARE(engine::TiffFormatOfPages(headers) == engine::TiffFormat::Big, big);
    }

    void a_picture_refused_at_once_leaves_no_file_data() {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<long>("maxLibjpegMemory");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("reason");
        const QByteArray small = testing::MakeJpeg(Spec(FixtureColour::YCbCr));
        // A few hundred bytes claiming 4,290 million pixels: the data run out
        // within the first row of blocks.
        QTest::newRow("baseline_claiming_65500_squared")
            << WithSof(small, '\xC0', 8, 65500, 65500).chopped(2) << (1L << 30) << 481
            << "the file is cut short";
        JpegSpec progressive = Spec(FixtureColour::YCbCr);
        progressive.progressive = true;
        QTest::newRow("progressive_claiming_8000_squared")
            << WithSof(testing::MakeJpeg(progressive), '\xC2', 8, 8000, 8000).chopped(2)
            << (1L << 30) << 481 << "the picture data are damaged";
        progressive.width = 2000;
        progressive.height = 700;
        QTest::newRow("progressive_beyond_the_memory_allowed")
            << testing::MakeJpeg(progressive) << (1L << 20) << 7 << "Out of memory";
    }

    // Refused before the target is even looked at: a file there that may not
    // be replaced would otherwise be the reason given.
    void a_picture_refused_at_once_leaves_no_file() {
        QFETCH(QByteArray, jpeg);
        QFETCH(long, maxLibjpegMemory);
        QFETCH(int, number);
        QFETCH(QString, reason);
        const QString source = dir_->filePath(QStringLiteral("bomb.jpg"));
        const QString target = dir_->filePath(QStringLiteral("bomb.tiff"));
        QVERIFY(testing::WriteFile(source, jpeg));
        // A file already at the target: refusing the picture must leave it as it is.
        QVERIFY(testing::WriteFile(target, "notes"));
        engine::JpegDecodeOptions options;
        // Decode only into the target file, so a refusal can happen before any output exists.
        options.onlyIntoTargetFile = true;
        options.maxLibjpegMemory = maxLibjpegMemory;
        try {
            engine::DecodeJpegFileToTiffFile(source, target, options);
            QFAIL("expected the picture to be refused");
        } catch (const platform::RuntimeError& error) {
            QCOMPARE(error.number(), number);
            QVERIFY2(error.description().contains(reason), qPrintable(error.description()));
        }
        // Only the two files the test wrote: no temporary or partial output is left behind.
        QCOMPARE(
            QDir(dir_->path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList({"bomb.jpg", "bomb.tiff"}));
        QCOMPARE(testing::ReadFile(target), QByteArray("notes"));
    }

    void a_refused_target_keeps_no_strips_data() {
        QTest::addColumn<bool>("cutShort");
        QTest::newRow("whole_picture") << false;
        QTest::newRow("cut_short_after_its_first_strips") << true;
    }

    // A picture whose target cannot be written keeps none of its strips (a
    // large picture's would fill the memory); saving it gives the target's
    // reason, and a damaged one is still reported as damaged.
    void a_refused_target_keeps_no_strips() {
        QFETCH(bool, cutShort);
        JpegSpec spec = Spec(FixtureColour::YCbCr);
        spec.width = 2000;
        spec.height = 700;
        const QByteArray jpeg = testing::MakeJpeg(spec);
        const QString source = dir_->filePath(QStringLiteral("kept.jpg"));
        const QString target = dir_->filePath(QStringLiteral("kept.tiff"));
        // Cut halfway through the entropy data, after the first strips have been decoded.
        QVERIFY(testing::WriteFile(source, cutShort ? jpeg.first(EntropyDataEnd(jpeg) / 2) : jpeg));
        QVERIFY(testing::WriteFile(target, "notes"));
        try {
            const Picture picture = engine::DecodeJpegFileToTiffFile(source, target);
            QVERIFY2(!cutShort, "the cut picture was expected to be refused");
            // A whole picture whose target was refused comes back as plain pixels, with no strips
            // kept and no file begun.
            QVERIFY(picture.tiffStrips.empty() && !picture.tiffFile && !picture.isEmpty());
            // Saving over the "notes" file is expected to fail with 75, "it is not a TIFF file".
            engine::WriteTiffFile(picture, target);
            QFAIL("expected the target to be refused");
        } catch (const platform::RuntimeError& error) {
            QCOMPARE(error.number(), cutShort ? 481 : 75);
            QVERIFY2(error.description().contains(cutShort ? "the file is cut short"
                                                           : "it is not a TIFF file"),
                     qPrintable(error.description()));
        }
        QCOMPARE(testing::ReadFile(target), QByteArray("notes"));
    }

    void save_bitmap_as() {
        const QString target = dir_->filePath(QStringLiteral("s.tiff"));
        // A null or empty picture is refused without an exception, and nothing is created.
        QVERIFY(!convert::SaveBitmapAs(nullptr, target, QStringLiteral("image/tiff")));
        const Picture empty;
        QVERIFY(!convert::SaveBitmapAs(&empty, target, QStringLiteral("image/tiff")));
        QVERIFY(!QFile::exists(target));

        const Picture picture =
            engine::DecodeJpeg(Bytes(testing::MakeJpeg(Spec(FixtureColour::YCbCr))));
        // PNG has no encoder here: the call throws instead of returning false, and no file
        // appears.
        QVERIFY_THROWS_EXCEPTION(
            platform::RuntimeError,
            convert::SaveBitmapAs(&picture, target, QStringLiteral("image/png")));
        QVERIFY(!QFile::exists(target));
        // The MIME type is matched without regard to case.
        QVERIFY(convert::SaveBitmapAs(&picture, target, QStringLiteral("Image/TIFF")));
        const Picture back = ReadTiffFile(target);
        QCOMPARE(back.width, picture.width);
        QCOMPARE(back.height, picture.height);
    }

private:
    // Replaced in every `init`; the old folder and its files go with it.
    std::unique_ptr<QTemporaryDir> dir_;
};

// Runs the tests without a GUI application. The moc include is needed because CodecTest, with
// Q_OBJECT, is declared in this .cpp file.
QTEST_GUILESS_MAIN(CodecTest)
#include "test_codec.moc"
