#pragma once

#include "engine/pixel_buffer.h"
#include "platform/output_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class TiffFileWriter;

enum class ColourModel { Gray, Rgb, Cmyk };

// TIFF's resolution units.
enum class ResolutionUnit : std::uint16_t { None = 1, Inch = 2, Centimetre = 3 };

// Every TIFF states one. Where a JPEG gives none, the 72 pixels per inch that
// readers assume for a file without one.
struct Resolution {
    double x = 72;
    double y = 72;
    ResolutionUnit unit = ResolutionUnit::Inch;
};

// The camera's own metadata of a JPEG, kept as found for the TIFF writer.
struct CameraMetadata {
    std::vector<std::uint8_t> exif;       // TIFF-structured, without "Exif\0\0"
    std::string xmp;                      // the XMP packet
    std::vector<std::uint8_t> photoshop;  // Photoshop's resources, which hold the IPTC
    bool empty() const { return exif.empty() && xmp.empty() && photoshop.empty(); }
};

// Pixels already compressed as the TIFF writer stores them: LZW with the
// horizontal predictor, rowsPerStrip rows to a strip, strips top to bottom.
struct TiffStrips {
    std::uint32_t rowsPerStrip = 0;
    std::vector<std::vector<std::uint8_t>> strips;
    bool empty() const { return strips.empty(); }
};

// What libjpeg reported about a picture it decoded all the same: bytes it
// skipped because it could not place them, which intact files of real devices
// hold too.
struct DecodeWarnings {
    std::string first;  // libjpeg's own words for the first report
    int count = 0;
    bool any() const { return count > 0; }
};

// A decoded picture: 8-bit samples, rows top to bottom, samples interleaved,
// with what a TIFF carries over from its source.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    ColourModel model = ColourModel::Rgb;
    PixelBuffer pixels;
    // Instead of the pixels when they were compressed for a TIFF as they were
    // decoded: held here, or already written into the TIFF file begun for them.
    TiffStrips tiffStrips;
    std::shared_ptr<TiffFileWriter> tiffFile;
    // Its TIFF file could not be begun while it was decoded, so its strips
    // were not kept (a large picture's would not fit in memory): saving it
    // reports why.
    bool tiffTargetRefused = false;

    std::vector<std::uint8_t> iccProfile;  // empty when none fits the pixels
    Resolution resolution;
    std::optional<std::uint16_t> orientation;  // 1 to 8
    CameraMetadata camera;
    // The file it was decoded from, which its output must never replace.
    std::optional<platform::FileIdentity> sourceFile;
    DecodeWarnings warnings;

    std::size_t rowBytes() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    }
    bool isEmpty() const {
        return pixels.empty() && tiffStrips.empty() && !tiffFile && !tiffTargetRefused;
    }
};

int ChannelsOf(ColourModel model);

}  // namespace engine
