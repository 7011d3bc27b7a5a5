/*
 * Decodes an in-memory TIFF into a Picture. It opens the bytes through a memory-backed libtiff
 * handle and reads the required layout tags. It then decodes every strip into one contiguous pixel
 * buffer and copies the optional ICC profile, resolution and orientation. Libtiff's messages are
 * collected so that any failure throws with them.
 */
#include "engine/tiff_decoder.h"

#include "engine/tiff_io.h"

namespace engine {

Picture DecodeTiff(std::span<const std::uint8_t> data) {
    MemoryFile file{{data.begin(), data.end()}, 0};
    TiffMessages messages;
    TiffHandle tif = OpenMemoryTiff(file, "r", messages);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t channels = 0;
    std::uint16_t photometric = 0;
    // Width, height and photometric must be stored in the file. A missing samples-per-pixel tag
    // takes libtiff's default instead of failing.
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
    // Any photometric value other than min-is-black or separated is taken as RGB.
    picture.model = photometric == PHOTOMETRIC_MINISBLACK  ? ColourModel::Gray
                    : photometric == PHOTOMETRIC_SEPARATED ? ColourModel::Cmyk
                                                           : ColourModel::Rgb;
    // Each strip is read at the running offset and may fill at most the space left, so strips
    // beyond the buffer cannot overrun it.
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
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    // The profile is copied out of memory that libtiff holds for the open handle.
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1) {
        const auto* bytes = static_cast<const std::uint8_t*>(icc);
        picture.iccProfile.assign(bytes, bytes + iccSize);
    }
    float x = 0;
    float y = 0;
    std::uint16_t unit = 0;
    // Resolution is set only when both X and Y are stored; a missing unit takes libtiff's default.
    if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &x) == 1 &&
        TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &y) == 1 &&
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit) == 1) {
        picture.resolution = Resolution{x, y, static_cast<ResolutionUnit>(unit)};
    }
    std::uint16_t orientation = 0;
    // Without the tag, picture.orientation keeps its default.
    if (TIFFGetField(tif.get(), TIFFTAG_ORIENTATION, &orientation) == 1) {
        picture.orientation = orientation;
    }
    return picture;
}

}  // namespace engine
