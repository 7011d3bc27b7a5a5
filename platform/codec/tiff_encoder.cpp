#include "platform/codec/tiff_encoder.h"

#include "platform/codec/tiff_io.h"

#include <algorithm>

namespace platform::codec {

namespace {

// Strips of about this many bytes keep LZW's tables warm without holding a
// whole large picture in one strip.
constexpr std::size_t kStripBytes = 256 * 1024;

std::uint16_t PhotometricOf(ColourModel model) {
    switch (model) {
        case ColourModel::Gray:
            return PHOTOMETRIC_MINISBLACK;
        case ColourModel::Cmyk:
            return PHOTOMETRIC_SEPARATED;
        case ColourModel::Rgb:
            return PHOTOMETRIC_RGB;
    }
    return PHOTOMETRIC_RGB;
}

std::uint32_t RowsPerStrip(const Picture& picture) {
    const std::size_t rows = std::max<std::size_t>(1, kStripBytes / picture.rowBytes());
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(rows, static_cast<std::size_t>(picture.height)));
}

void SetTags(TIFF* tif, const Picture& picture, std::uint32_t rowsPerStrip,
             const TiffMessages& messages) {
    const bool ok =
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.width)) == 1 &&
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.height)) == 1 &&
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t{8}) == 1 &&
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(picture.channels)) ==
            1 &&
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PhotometricOf(picture.model)) == 1 &&
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) == 1 &&
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1 &&
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) == 1 &&
        (picture.model != ColourModel::Cmyk || TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK) == 1);
    if (!ok) {
        ThrowTiffFailure(messages, "cannot set the TIFF tags");
    }
}

void WriteStrips(TIFF* tif, const Picture& picture, std::uint32_t rowsPerStrip,
                 const TiffMessages& messages) {
    const std::size_t stripBytes = rowsPerStrip * picture.rowBytes();
    std::vector<std::uint8_t> scratch(stripBytes);  // LZW's predictor works in place
    const auto height = static_cast<std::uint32_t>(picture.height);
    for (std::uint32_t row = 0, strip = 0; row < height; row += rowsPerStrip, ++strip) {
        const std::uint32_t rows = std::min(rowsPerStrip, height - row);
        const std::size_t bytes = rows * picture.rowBytes();
        std::copy_n(picture.pixels.data() + row * picture.rowBytes(), bytes, scratch.data());
        if (TIFFWriteEncodedStrip(tif, strip, scratch.data(), static_cast<tmsize_t>(bytes)) < 0) {
            ThrowTiffFailure(messages, "cannot write the TIFF data");
        }
    }
}

}  // namespace

std::vector<std::uint8_t> EncodeTiff(const Picture& picture) {
    MemoryFile file;
    TiffMessages messages;
    TiffHandle tif = OpenMemoryTiff(file, "w", messages);
    const std::uint32_t rowsPerStrip = RowsPerStrip(picture);
    SetTags(tif.get(), picture, rowsPerStrip, messages);
    WriteStrips(tif.get(), picture, rowsPerStrip, messages);
    if (TIFFWriteDirectory(tif.get()) != 1) {
        ThrowTiffFailure(messages, "cannot finish the TIFF");
    }
    tif.reset();
    return std::move(file.bytes);
}

Picture DecodeTiff(std::span<const std::uint8_t> data) {
    MemoryFile file{{data.begin(), data.end()}, 0};
    TiffMessages messages;
    TiffHandle tif = OpenMemoryTiff(file, "r", messages);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t channels = 0;
    std::uint16_t photometric = 0;
    if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1 ||
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &channels) != 1 ||
        TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
        ThrowTiffFailure(messages, "cannot read the TIFF tags");
    }
    Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.channels = channels;
    picture.model = photometric == PHOTOMETRIC_MINISBLACK  ? ColourModel::Gray
                    : photometric == PHOTOMETRIC_SEPARATED ? ColourModel::Cmyk
                                                           : ColourModel::Rgb;
    picture.pixels.resize(picture.rowBytes() * height);
    std::size_t offset = 0;
    for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tif.get()); ++strip) {
        const tmsize_t got =
            TIFFReadEncodedStrip(tif.get(), strip, picture.pixels.data() + offset,
                                 static_cast<tmsize_t>(picture.pixels.size() - offset));
        if (got < 0) {
            ThrowTiffFailure(messages, "cannot read the TIFF data");
        }
        offset += static_cast<std::size_t>(got);
    }
    return picture;
}

}  // namespace platform::codec
