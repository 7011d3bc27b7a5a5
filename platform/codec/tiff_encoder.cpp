/*
 * Writes a Picture as a TIFF to a file or to memory, and reads such a TIFF back. WriteTiff does
 * the shared work on an open TIFF: it sets the layout and metadata tags and the camera's
 * first-directory tags, writes the compressed strips, then adds the camera's EXIF and GPS
 * directories. WriteTiffFile writes into a temporary file beside the target. Once libtiff has
 * closed that file, CameraTags corrects the written values through a duplicate descriptor, and
 * only then is the file renamed over the target. File failures become RuntimeError values whose
 * number follows errno.
 */
#include "platform/codec/tiff_encoder.h"

#include "platform/codec/metadata_writer.h"
#include "platform/codec/tiff_io.h"
#include "platform/codec/tiff_strips.h"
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

// Chained with && so the first failing field stops the rest. A picture without a profile,
// resolution or orientation sets no such tag.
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

// The strips are already compressed, so they are written raw. TIFFWriteRawStrip takes a non-const
// pointer, hence the cast.
void WriteRawStrips(TIFF* tif, const TiffStrips& strips, const TiffMessages& messages) {
    for (tstrip_t strip = 0; strip < strips.strips.size(); ++strip) {
        const std::vector<std::uint8_t>& bytes = strips.strips[strip];
        if (TIFFWriteRawStrip(tif, strip, const_cast<std::uint8_t*>(bytes.data()),
                              static_cast<tmsize_t>(bytes.size())) < 0) {
            ThrowTiffFailure(messages, "cannot write the TIFF data");
        }
    }
}

// The camera's values still need CameraTags::correctWrittenValues once the
// TIFF is closed.
void WriteTiff(TIFF* tif, const Picture& picture, const CameraTags& camera,
               const TiffMessages& messages) {
    if (picture.isEmpty()) {
        ThrowTiffFailure(messages, "there is no picture to write");
    }
    const StripLayout layout = StripLayout::Of(picture);
    TiffStrips compressed;
    // Strips compressed while decoding are used as they are. Otherwise the pixels are compressed
    // here, into a local that lives for the rest of the call.
    const TiffStrips& strips =
        picture.tiffStrips.empty() ? (compressed = CompressPixels(picture)) : picture.tiffStrips;
    // Each strip of the layout needs exactly one compressed buffer, or the directory's strip table
    // would not match the data.
    if (strips.strips.size() != layout.stripCount()) {
        ThrowTiffFailure(messages, "the picture's strips do not cover it");
    }
    SetLayoutTags(tif, layout, messages);
    if (!SetMetadataTags(tif, picture)) {
        ThrowTiffFailure(messages, "cannot set the TIFF tags");
    }
    // The camera's first-directory tags must go in before TIFFWriteDirectory, and its EXIF and GPS
    // directories only after it, since those need the first directory written.
    camera.setInFirstDirectory(tif);
    WriteRawStrips(tif, strips, messages);
    if (TIFFWriteDirectory(tif) != 1) {
        ThrowTiffFailure(messages, "cannot finish the TIFF");
    }
    if (!camera.writeDirectories(tif)) {
        ThrowTiffFailure(messages, "cannot write the EXIF and GPS directories");
    }
}

// Maps errno to the program's error numbers. For example, EDQUOT counts as a full disk, and any
// errno not listed, including 0, counts as a general file access failure.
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
    // With an errno, the system's text leads and the detail follows in parentheses. With errno 0,
    // the detail alone is the reason.
    QString reason = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : detail;
    if (error != 0 && !detail.isEmpty()) {
        reason += QStringLiteral(" (") + detail + QLatin1Char(')');
    }
    throw RuntimeError(number, DescriptionOf(number) + QStringLiteral(": cannot write ") + target +
                                   QStringLiteral(": ") + reason);
}

// The permission bits a new file gets from this process's umask.
mode_t NewFileMode() {
    // Reads the umask from /proc once and applies it to 0666, so a umask of 022 gives 0644.
    // Without that line, 0644 is used.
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
        // The hidden name beside the target keeps the temporary on the same file system, so the
        // final rename replaces the target in one step.
        QByteArray pattern = QFile::encodeName(info.path() + QStringLiteral("/.") +
                                               info.fileName() + QStringLiteral(".XXXXXX"));
        fd_ = FileDescriptor(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!fd_) {
            ThrowWriteFailure(target, errno);
        }
        // mkostemp has replaced the X's in pattern, so pattern now holds the created file's name.
        path_ = pattern;
        // A replaced file keeps its permissions; a new one gets the usual ones.
        struct stat existing {};
        const mode_t mode = ::stat(QFile::encodeName(target).constData(), &existing) == 0
                                ? (existing.st_mode & 07777)
                                : NewFileMode();
        ::fchmod(fd_.get(), mode);
    }
    // Closes the descriptor if it is still owned, then removes the file unless renameOverTarget
    // succeeded. A failed write therefore leaves the target as it was.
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

    // The file is marked committed only after rename succeeds. A failed rename throws, and the
    // destructor then removes the temporary.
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
    const CameraTags camera(picture);
    // libtiff closes its own descriptor with the TIFF; the camera's values are
    // corrected through this one afterwards.
    const FileDescriptor written(::fcntl(temporary.descriptor().get(), F_DUPFD_CLOEXEC, 0));
    if (!written) {
        ThrowWriteFailure(target, errno);
    }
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
        // From here libtiff owns the descriptor, so the temporary must not close it too. The
        // temporary still removes the file if anything below throws.
        temporary.descriptor().release();
        try {
            WriteTiff(tif.get(), picture, camera, messages);
        } catch (const RuntimeError&) {
            // Rethrown as a write failure naming the target, with errno and libtiff's last message
            // as the reason.
            ThrowWriteFailure(target, errno, messages.lastError);
        }
        if (TIFFFlush(tif.get()) != 1) {
            ThrowWriteFailure(target, errno, messages.lastError);
        }
    }
    // Runs after the inner block has closed the TIFF, so the file is complete when the camera's
    // values are corrected.
    DescriptorByteFile file(written.get());
    errno = 0;
    if (!camera.correctWrittenValues(file)) {
        ThrowWriteFailure(target, errno,
                          QStringLiteral("cannot correct the camera's values in the TIFF"));
    }
    temporary.renameOverTarget();
}

std::vector<std::uint8_t> EncodeTiff(const Picture& picture) {
    MemoryFile file;
    TiffMessages messages;
    const CameraTags camera(picture);
    TiffHandle tif = OpenMemoryTiff(file, "w", messages);
    WriteTiff(tif.get(), picture, camera, messages);
    // Closing the TIFF finishes writing, and MemoryClose keeps the bytes, so file.bytes holds the
    // whole TIFF before the correction.
    tif.reset();
    MemoryByteFile written(file.bytes);
    if (!camera.correctWrittenValues(written)) {
        ThrowTiffFailure(messages, "cannot correct the camera's values in the TIFF");
    }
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
    // Width, height and photometric must be present. Samples per pixel falls back to libtiff's
    // default when the tag is absent.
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
    // Only MinIsBlack and Separated are told apart; any other photometric value is read as RGB.
    picture.model = photometric == PHOTOMETRIC_MINISBLACK  ? ColourModel::Gray
                    : photometric == PHOTOMETRIC_SEPARATED ? ColourModel::Cmyk
                                                           : ColourModel::Rgb;
    picture.pixels.resize(picture.rowBytes() * height);
    std::size_t offset = 0;
    // Strips are decoded one after another into the rest of the buffer. Each read is given only
    // the space left after the bytes already read.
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
    // The profile, resolution and orientation are optional; each is set on the picture only when
    // the TIFF has it.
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
