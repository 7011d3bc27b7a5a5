#include "platform/codec/tiff_encoder.h"

#include "platform/codec/metadata_writer.h"
#include "platform/codec/tiff_io.h"
#include "platform/file_descriptor.h"
#include "platform/runtime_error.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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
        (picture.model != ColourModel::Cmyk ||
         TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK) == 1) &&
        SetMetadataTags(tif, picture);
    if (!ok) {
        ThrowTiffFailure(messages, "cannot set the TIFF tags");
    }
}

void WriteStrips(TIFF* tif, const Picture& picture, std::uint32_t rowsPerStrip,
                 const TiffMessages& messages) {
    const std::size_t stripBytes = rowsPerStrip * picture.rowBytes();
    std::vector<std::uint8_t> scratch(stripBytes);  // the predictor works in place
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

void WriteTiff(TIFF* tif, const Picture& picture, const TiffMessages& messages) {
    if (picture.isEmpty()) {
        ThrowTiffFailure(messages, "there is no picture to write");
    }
    const std::uint32_t rowsPerStrip = RowsPerStrip(picture);
    const CameraTags camera(picture);
    SetTags(tif, picture, rowsPerStrip, messages);
    camera.setInFirstDirectory(tif);
    WriteStrips(tif, picture, rowsPerStrip, messages);
    if (TIFFWriteDirectory(tif) != 1) {
        ThrowTiffFailure(messages, "cannot finish the TIFF");
    }
    // The picture is complete here: metadata that cannot be written is left out.
    camera.writeDirectories(tif);
}

int ErrorNumberFor(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return error_number::kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return error_number::kPermissionDenied;
        case ENOSPC:
        case EDQUOT:
            return error_number::kDiskFull;
        default:
            return error_number::kPathFileAccess;
    }
}

[[noreturn]] void ThrowWriteFailure(const QString& target, int error, const QString& detail = {}) {
    const int number = ErrorNumberFor(error);
    QString reason = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : detail;
    if (error != 0 && !detail.isEmpty()) {
        reason += QStringLiteral(" (") + detail + QLatin1Char(')');
    }
    throw RuntimeError(number, DescriptionOf(number) + QStringLiteral(": cannot write ") + target +
                                   QStringLiteral(": ") + reason);
}

// The permission bits a new file gets from this process's umask.
mode_t NewFileMode() {
    static const mode_t mode = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0) {
                return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
            }
        }
        return static_cast<mode_t>(0644);
    }();
    return mode;
}

// A temporary file beside the target, removed unless it was renamed into place.
class TemporaryBeside {
public:
    explicit TemporaryBeside(const QString& target) : target_(target) {
        const QFileInfo info(target);
        QByteArray pattern = QFile::encodeName(info.path() + QStringLiteral("/.") +
                                               info.fileName() + QStringLiteral(".XXXXXX"));
        fd_ = FileDescriptor(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!fd_) {
            ThrowWriteFailure(target, errno);
        }
        path_ = pattern;
        // A replaced file keeps its permissions; a new one gets the usual ones.
        struct stat existing {};
        const mode_t mode = ::stat(QFile::encodeName(target).constData(), &existing) == 0
                                ? (existing.st_mode & 07777)
                                : NewFileMode();
        ::fchmod(fd_.get(), mode);
    }
    ~TemporaryBeside() {
        fd_.reset();
        if (!committed_) {
            ::unlink(path_.constData());
        }
    }
    TemporaryBeside(const TemporaryBeside&) = delete;
    TemporaryBeside& operator=(const TemporaryBeside&) = delete;

    FileDescriptor& descriptor() { return fd_; }
    const QByteArray& path() const { return path_; }

    void renameOverTarget() {
        if (::rename(path_.constData(), QFile::encodeName(target_).constData()) != 0) {
            ThrowWriteFailure(target_, errno);
        }
        committed_ = true;
    }

private:
    QString target_;
    QByteArray path_;
    FileDescriptor fd_;
    bool committed_ = false;
};

}  // namespace

void WriteTiffFile(const Picture& picture, const QString& target) {
    if (target.isEmpty()) {
        throw RuntimeError(error_number::kPathNotFound,
                           DescriptionOf(error_number::kPathNotFound) +
                               QStringLiteral(": there is no output path to write to"));
    }
    TemporaryBeside temporary(target);
    TiffMessages messages;
    {
        std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options = CollectingOptions(messages);
        // errno tells a failing write's reason: disk full, read-only, ...
        errno = 0;
        // libtiff closes the descriptor with the TIFF.
        TiffHandle tif(TIFFFdOpenExt(temporary.descriptor().get(), temporary.path().constData(),
                                     "w", options.get()));
        if (!tif) {
            ThrowWriteFailure(target, errno, messages.lastError);
        }
        temporary.descriptor().release();
        try {
            WriteTiff(tif.get(), picture, messages);
        } catch (const RuntimeError&) {
            ThrowWriteFailure(target, errno, messages.lastError);
        }
        if (TIFFFlush(tif.get()) != 1) {
            ThrowWriteFailure(target, errno, messages.lastError);
        }
    }
    temporary.renameOverTarget();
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
