#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace testing {

enum class FixtureColour { Rgb, YCbCr, Gray, Cmyk, Ycck };

// How a test JPEG is made with libjpeg.
struct JpegSpec {
    int width = 48;
    int height = 32;
    FixtureColour colour = FixtureColour::YCbCr;
    int hSampling = 2;  // of the first component; the others are 1x1
    int vSampling = 2;
    bool progressive = false;
    // A progression that never refines the last bit of any coefficient.
    bool incompleteProgression = false;
    bool arithmetic = false;
    int restartRows = 0;  // a restart marker after every so many rows of MCUs; 0: none
    int quality = 90;
    bool jfif = true;
    int densityUnit = 1;
    int xDensity = 72;
    int yDensity = 72;
    QByteArray icc;               // written with jpeg_write_icc_profile
    QByteArray exif;              // an APP1 payload, "Exif\0\0" included
    QByteArray extraSegmentsRaw;  // raw bytes placed right after SOI
};

// A colourful picture of the given size and number of samples per pixel.
std::vector<std::uint8_t> TestPixels(int width, int height, int channels);

QByteArray MakeJpeg(const JpegSpec& spec);
// The same with the picture's own samples (width x height x channels).
QByteArray MakeJpeg(const JpegSpec& spec, const std::vector<std::uint8_t>& pixels);

// An 8 x 8 grey progressive JPEG with arithmetic coding and quantisation 1,
// holding exactly the block's coefficients (natural order), which may lie
// beyond what baseline Huffman coding can carry.
QByteArray MakeJpegFromCoefficients(const std::array<short, 64>& block);

// The JPEG with the bytes put before every marker from first to last that
// follows entropy-coded data (a restart marker, the next scan's segments,
// EOI), as some devices write them: a scanner's junk after each restart
// interval, an encoder's padding before EOI.
QByteArray WithBytesBeforeMarkers(const QByteArray& jpeg, std::uint8_t first, std::uint8_t last,
                                  const QByteArray& bytes);
// Random bytes from a fixed seed, none of them 0xFF: no byte of the junk can
// begin a marker of its own.
QByteArray JunkBytes(int size, unsigned seed);

// libjpeg-turbo's plain default decode, to compare with.
struct ReferenceDecode {
    int width = 0;
    int height = 0;
    int channels = 0;
    bool adobe = false;
    std::vector<std::uint8_t> pixels;
};
ReferenceDecode DecodeWithLibjpeg(const QByteArray& jpeg);

// An ICC profile header (128 bytes and a tag count) naming the colour space.
QByteArray IccProfile(const char colourSpace[4], int size = 560);

// An APP1 EXIF payload with the given first-directory entries.
struct ExifEntry {
    std::uint16_t tag;
    std::uint16_t type;   // 3 SHORT or 5 RATIONAL
    std::uint32_t value;  // SHORT value, or RATIONAL numerator
    std::uint32_t denominator = 1;
};
QByteArray ExifBlock(const std::vector<ExifEntry>& entries, bool bigEndian = false);

// A field of a hand-built EXIF block, its value already in the block's byte
// order. A value that must know where it lands (offsets counted from the TIFF
// header, as in many maker notes) comes from placedValue, given that place; it
// has the size of value.
struct TiffField {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    QByteArray value;
    std::function<QByteArray(std::uint32_t position)> placedValue = {};
};

// Numbers of 2 or 4 bytes each in a block's byte order; a rational is two of 4.
QByteArray TiffNumbers(const std::vector<std::uint32_t>& numbers, int size, bool bigEndian = false);

// An APP1 EXIF payload: the first directory, then the EXIF and the GPS
// directories when they have fields, each directory followed by its values.
struct ExifTree {
    std::vector<TiffField> first;
    std::vector<TiffField> exif;
    std::vector<TiffField> gps;
    bool bigEndian = false;
};
QByteArray ExifBlock(const ExifTree& tree);

bool WriteFile(const QString& path, const QByteArray& bytes);
// The file's bytes; empty when it cannot be read.
QByteArray ReadFile(const QString& path);

// An .ico file of the image made by Qt's writer; given a hot spot, a .cur file
// instead: the same layout with type 2 and the hot spot where an icon keeps
// planes and bit count.
QByteArray IconFile(const QImage& image, std::optional<QPoint> hotSpot = std::nullopt);

}  // namespace testing
