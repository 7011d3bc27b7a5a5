#include "platform/codec/tiff_encoder.h"

#include "platform/codec/metadata_writer.h"
#include "platform/codec/tiff_io.h"
#include "platform/codec/tiff_strips.h"
#include "platform/file_descriptor.h"
#include "platform/output_file.h"
#include "platform/runtime_error.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace platform::codec {

namespace {

bool SetMetadataTags(TIFF* tif, const Picture& picture) {
    bool ok = true;
    if (!picture.iccProfile.empty()) {
        ok = ok && TIFFSetField(tif, TIFFTAG_ICCPROFILE,
                                static_cast<std::uint32_t>(picture.iccProfile.size()),
                                picture.iccProfile.data()) == 1;
    }
    if (picture.resolution) {
        ok = ok &&
             TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(picture.resolution->x)) ==
                 1 &&
             TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(picture.resolution->y)) ==
                 1 &&
             TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT,
                          static_cast<std::uint16_t>(picture.resolution->unit)) == 1;
    }
    if (picture.orientation) {
        ok = ok && TIFFSetField(tif, TIFFTAG_ORIENTATION, *picture.orientation) == 1;
    }
    return ok;
}

void WriteRawStrips(TIFF* tif, const TiffStrips& strips, const TiffMessages& messages) {
    for (tstrip_t strip = 0; strip < strips.strips.size(); ++strip) {
        const std::vector<std::uint8_t>& bytes = strips.strips[strip];
        if (TIFFWriteRawStrip(tif, strip, const_cast<std::uint8_t*>(bytes.data()),
                              static_cast<tmsize_t>(bytes.size())) < 0) {
            ThrowTiffFailure(messages, "cannot write the TIFF data");
        }
    }
}

void WriteTiff(TIFF* tif, const Picture& picture, const TiffMessages& messages) {
    if (picture.isEmpty()) {
        ThrowTiffFailure(messages, "there is no picture to write");
    }
    const StripLayout layout = StripLayout::Of(picture);
    const CameraTags camera(picture);
    TiffStrips compressed;
    const TiffStrips& strips =
        picture.tiffStrips.empty() ? (compressed = CompressPixels(picture)) : picture.tiffStrips;
    if (strips.strips.size() != layout.stripCount()) {
        ThrowTiffFailure(messages, "the picture's strips do not cover it");
    }
    SetLayoutTags(tif, layout, messages);
    if (!SetMetadataTags(tif, picture)) {
        ThrowTiffFailure(messages, "cannot set the TIFF tags");
    }
    camera.setInFirstDirectory(tif);
    WriteRawStrips(tif, strips, messages);
    if (TIFFWriteDirectory(tif) != 1) {
        ThrowTiffFailure(messages, "cannot finish the TIFF");
    }
    if (!camera.writeDirectories(tif)) {
        ThrowTiffFailure(messages, "cannot write the EXIF and GPS directories");
    }
}

}  // namespace

void WriteTiffFile(const Picture& picture, const QString& target, OutputFileOptions options) {
    options.source = picture.sourceFile;
    OutputFile output(target, options);
    TiffMessages messages;
    {
        const std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> tiffOptions =
            CollectingOptions(messages);
        // libtiff closes the descriptor it is given with the TIFF; the output
        // keeps its own until the file is in place.
        FileDescriptor forTiff(::fcntl(output.descriptor(), F_DUPFD_CLOEXEC, 0));
        if (!forTiff) {
            output.fail(errno);
        }
        // errno tells a failing write's reason: disk full, read-only, ...
        errno = 0;
        TiffHandle tif(TIFFFdOpenExt(forTiff.get(), "output", "w", tiffOptions.get()));
        if (!tif) {
            output.fail(errno, messages.lastError);
        }
        forTiff.release();
        try {
            WriteTiff(tif.get(), picture, messages);
        } catch (const RuntimeError& error) {
            output.fail(errno, error.description());
        }
        if (TIFFFlush(tif.get()) != 1) {
            output.fail(errno, messages.lastError);
        }
    }
    output.commit();
}

std::vector<std::uint8_t> EncodeTiff(const Picture& picture) {
    MemoryFile file;
    TiffMessages messages;
    TiffHandle tif = OpenMemoryTiff(file, "w", messages);
    WriteTiff(tif.get(), picture, messages);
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
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1) {
        const auto* bytes = static_cast<const std::uint8_t*>(icc);
        picture.iccProfile.assign(bytes, bytes + iccSize);
    }
    float x = 0;
    float y = 0;
    std::uint16_t unit = 0;
    if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &x) == 1 &&
        TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &y) == 1 &&
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit) == 1) {
        picture.resolution = Resolution{x, y, static_cast<ResolutionUnit>(unit)};
    }
    std::uint16_t orientation = 0;
    if (TIFFGetField(tif.get(), TIFFTAG_ORIENTATION, &orientation) == 1) {
        picture.orientation = orientation;
    }
    return picture;
}

}  // namespace platform::codec
