#include "engine/jpeg_decoder.h"

#include "engine/jpeg_metadata.h"
#include "engine/libjpeg_errors.h"
#include "platform/file_descriptor.h"
#include "platform/file_name.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

long DefaultLibjpegMemory() {
    return static_cast<long>(
        std::min<std::uint64_t>(platform::PictureMemoryBytes(),
                                static_cast<std::uint64_t>(std::numeric_limits<long>::max())));
}

int ChannelsOf(ColourModel model) {
    switch (model) {
        case ColourModel::Gray:
            return 1;
        case ColourModel::Rgb:
            return 3;
        case ColourModel::Cmyk:
            return 4;
    }
    return 0;
}

namespace {

// libjpeg skips bytes it cannot place and counts them: stray bytes between
// header segments, before a restart marker, between a progressive file's scans
// or before EOI. Intact files written by real devices hold such bytes (a
// document scanner's junk after each restart interval, an encoder's padding
// before EOI), and their pixels are what the scan data say. A scan's decoder
// that went out of step in a damaged file may leave bytes unread too, and no
// count tells the two apart; refusing them all refused every such device
// file. So skipped bytes convert, and the picture carries libjpeg's report for
// the front ends (bench/ corruption_survey counts the damaged copies this lets
// through).
//
// A broken ICC segment only loses the profile, which is then left out; an
// unknown JFIF revision changes nothing libjpeg reads. Every other warning
// means libjpeg had to invent what it did not find (the file cut short, a bad
// Huffman code, a restart marker lost, an inconsistent progression), filling it
// with grey or misread blocks: that fails the picture.
bool LeavesPictureIntact(int messageCode) {
    switch (messageCode) {
        case JWRN_JFIF_MAJOR:
        case JWRN_BOGUS_ICC:
        case JWRN_EXTRANEOUS_DATA:
            return true;
        default:
            return false;
    }
}

const char* PlainReasonFor(int messageCode) {
    return messageCode == JWRN_JPEG_EOF ? "the file is cut short" : "the picture data are damaged";
}

void FailOnDamagingWarning(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    if (level != -1) {
        return;
    }
    if (LeavesPictureIntact(err->pub.msg_code)) {
        if (err->pub.msg_code == JWRN_EXTRANEOUS_DATA && err->skippedReports++ == 0) {
            (*cinfo->err->format_message)(cinfo, err->firstSkipped);
        }
        return;
    }
    char warning[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, warning);
    std::snprintf(err->message, sizeof err->message, "%s (%s)",
                  PlainReasonFor(cinfo->err->msg_code), warning);
    std::longjmp(err->jump, 1);
}

JpegErrorManager& ErrorsOf(j_decompress_ptr cinfo) {
    return *reinterpret_cast<JpegErrorManager*>(cinfo->err);
}

// libjpeg reports errors by longjmp. Each call into it goes through one of these
// small functions, whose frames own no C++ objects; the caller throws.
bool GuardedCreateDecompress(j_decompress_ptr cinfo) {
    if (setjmp(ErrorsOf(cinfo).jump)) {
        return false;
    }
    jpeg_create_decompress(cinfo);
    return true;
}

bool GuardedReadHeader(j_decompress_ptr cinfo) {
    if (setjmp(ErrorsOf(cinfo).jump)) {
        return false;
    }
    jpeg_read_header(cinfo, TRUE);
    return true;
}

bool GuardedReadIccProfile(j_decompress_ptr cinfo, JOCTET** profile, unsigned int* length) {
    if (setjmp(ErrorsOf(cinfo).jump)) {
        return false;
    }
    return jpeg_read_icc_profile(cinfo, profile, length) == TRUE;
}

bool GuardedStartDecompress(j_decompress_ptr cinfo) {
    if (setjmp(ErrorsOf(cinfo).jump)) {
        return false;
    }
    jpeg_calc_output_dimensions(cinfo);
    jpeg_start_decompress(cinfo);
    return true;
}

bool GuardedReadScanlines(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION count,
                          JDIMENSION* got) {
    if (setjmp(ErrorsOf(cinfo).jump)) {
        return false;
    }
    *got = jpeg_read_scanlines(cinfo, rows, count);
    return true;
}

bool GuardedFinishDecompress(j_decompress_ptr cinfo) {
    if (setjmp(ErrorsOf(cinfo).jump)) {
        return false;
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

[[noreturn]] void ThrowOutOfMemory(const QString& reason) {
    throw platform::RuntimeError::AboutFile(platform::error_number::kOutOfMemory,
                                            platform::ErrorFile::none, {}, reason);
}

class Decompressor {
public:
    explicit Decompressor(long maxMemory) {
        cinfo_.err = jpeg_std_error(&errors_.pub);
        errors_.pub.error_exit = JumpOnError;
        errors_.pub.emit_message = FailOnDamagingWarning;
        created_ = GuardedCreateDecompress(&cinfo_);
        if (!created_) {
            fail();
        }
        cinfo_.mem->max_memory_to_use = maxMemory;
    }
    ~Decompressor() {
        if (created_) {
            jpeg_destroy_decompress(&cinfo_);
        }
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    j_decompress_ptr get() { return &cinfo_; }
    DecodeWarnings warnings() const {
        return {errors_.skippedReports > 0 ? std::string(errors_.firstSkipped) : std::string(),
                errors_.skippedReports};
    }
    [[noreturn]] void fail() const {
        const QString message = QString::fromLocal8Bit(errors_.message);
        if (errors_.outOfMemory) {
            ThrowOutOfMemory(message);
        }
        ThrowInvalidPicture(message);
    }

private:
    jpeg_decompress_struct cinfo_{};
    JpegErrorManager errors_;
    bool created_ = false;
};

ColourModel OutputModelFor(J_COLOR_SPACE source) {
    switch (source) {
        case JCS_GRAYSCALE:
            return ColourModel::Gray;
        case JCS_CMYK:
        case JCS_YCCK:
            return ColourModel::Cmyk;
        case JCS_RGB:
        case JCS_YCbCr:
            return ColourModel::Rgb;
        default:
            ThrowInvalidPicture(QStringLiteral("unsupported colour space"));
    }
}

std::size_t CheckedPixelBytes(JDIMENSION width, JDIMENSION height, int channels, std::size_t max) {
    const std::size_t w = width;
    const std::size_t h = height;
    const auto c = static_cast<std::size_t>(channels);
    if (w == 0 || h == 0) {
        ThrowInvalidPicture(QStringLiteral("the picture has no pixels"));
    }
    if (w > std::numeric_limits<std::size_t>::max() / c / h || w * h * c > max) {
        ThrowInvalidPicture(
            QStringLiteral("%1 x %2 pixels is too large to convert").arg(width).arg(height));
    }
    return w * h * c;
}

void UninvertAdobeCmyk(std::span<std::uint8_t> samples) {
    for (auto& v : samples) {
        v = static_cast<std::uint8_t>(255 - v);
    }
}

constexpr std::string_view kExifSignature("Exif\0\0", 6);
constexpr std::string_view kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view kPhotoshopSignature("Photoshop 3.0\0", 14);

bool StartsWith(std::span<const std::uint8_t> payload, std::string_view signature) {
    return payload.size() > signature.size() &&
           std::equal(signature.begin(), signature.end(), payload.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

struct FreeWithMalloc {
    void operator()(JOCTET* p) const { std::free(p); }  // NOLINT: libjpeg allocates with malloc
};

void TakeMetadata(j_decompress_ptr cinfo, Picture& picture) {
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    if (GuardedReadIccProfile(cinfo, &profile, &length)) {
        const std::unique_ptr<JOCTET, FreeWithMalloc> owner(profile);
        const std::span<const std::uint8_t> bytes(profile, length);
        if (IccProfileFits(bytes, picture.model)) {
            picture.iccProfile.assign(bytes.begin(), bytes.end());
        }
    }
    ExifFacts exif;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        const std::span<const std::uint8_t> payload(m->data, m->data_length);
        if (m->marker == JPEG_APP0 + 1 && picture.camera.exif.empty() &&
            StartsWith(payload, kExifSignature)) {
            exif = ReadExifFacts(payload);
            picture.camera.exif.assign(payload.begin() + kExifSignature.size(), payload.end());
        } else if (m->marker == JPEG_APP0 + 1 && picture.camera.xmp.empty() &&
                   StartsWith(payload, kXmpSignature)) {
            picture.camera.xmp.assign(payload.begin() + kXmpSignature.size(), payload.end());
        } else if (m->marker == JPEG_APP0 + 13 && StartsWith(payload, kPhotoshopSignature)) {
            picture.camera.photoshop.insert(picture.camera.photoshop.end(),
                                            payload.begin() + kPhotoshopSignature.size(),
                                            payload.end());
        }
    }
    picture.orientation = exif.orientation;
    const std::optional<Resolution> jfif =
        cinfo->saw_JFIF_marker
            ? JfifResolution(cinfo->density_unit, cinfo->X_density, cinfo->Y_density)
            : std::nullopt;
    // A JFIF ratio without a unit is what libjpeg writes when nobody said
    // otherwise; the camera's resolution in EXIF says more.
    const bool jfifHasUnit = jfif && jfif->unit != ResolutionUnit::None;
    picture.resolution = jfifHasUnit       ? *jfif
                         : exif.resolution ? *exif.resolution
                                           : jfif.value_or(Resolution{});
}

}  // namespace

namespace {

// Where the JPEG's bytes come from: memory, or an open file read as it goes,
// so a large file is never held whole besides its picture.
struct JpegInput {
    std::span<const std::uint8_t> memory;
    std::FILE* file = nullptr;
    std::optional<platform::FileIdentity> fileIdentity;
};

void SetUpSource(j_decompress_ptr cinfo, const JpegInput& input) {
    if (input.file != nullptr) {
        std::rewind(input.file);
        jpeg_stdio_src(cinfo, input.file);
    } else {
        jpeg_mem_src(cinfo, input.memory.data(), static_cast<unsigned long>(input.memory.size()));
    }
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_APP0 + 13, 0xFFFF);
}

// Whichever of the flags is set ends the decode.
struct StopFlags {
    const std::atomic<bool>* own = nullptr;
    const std::atomic<bool>* run = nullptr;
    bool any() const { return own != nullptr || run != nullptr; }
    bool raised() const {
        return (own != nullptr && own->load(std::memory_order_relaxed)) ||
               (run != nullptr && run->load(std::memory_order_relaxed));
    }
};

// What the decoder needs to know besides libjpeg's state.
struct RowTarget {
    RowSink& sink;
    bool adobeInverted = false;
    StopFlags stop;
};

// A progressive or multi-scan JPEG keeps every coefficient until its last scan
// is read: two bytes a coefficient, 64 to a block, components padded to whole
// MCUs. Single-scan files need only a few rows of blocks.
std::size_t LibjpegBytesOf(j_decompress_ptr cinfo) {
    constexpr std::size_t kBlockBytes = DCTSIZE2 * sizeof(JCOEF);
    std::size_t blocks = 0;
    for (int c = 0; c < cinfo->num_components; ++c) {
        const jpeg_component_info& component = cinfo->comp_info[c];
        const auto across = static_cast<std::size_t>(component.width_in_blocks) +
                            static_cast<std::size_t>(component.h_samp_factor);
        const auto down = jpeg_has_multiple_scans(cinfo) != 0
                              ? static_cast<std::size_t>(component.height_in_blocks) +
                                    static_cast<std::size_t>(component.v_samp_factor)
                              : 2 * static_cast<std::size_t>(component.v_samp_factor);
        blocks += across * down;
    }
    return blocks * kBlockBytes;
}

// Asked by libjpeg between rows of blocks, also while it reads all of a
// progressive file's scans; leaves by the error jump of the guarded call.
struct StopWatch {
    jpeg_progress_mgr pub{};
    StopFlags stop;
};

void LeaveWhenStopped(j_common_ptr cinfo) {
    const auto* watch = reinterpret_cast<const StopWatch*>(cinfo->progress);
    if (watch->stop.raised()) {
        auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "%s", "the decode was stopped");
        std::longjmp(err->jump, 1);
    }
}

void ThrowIfStopped(const StopFlags& stop) {
    if (stop.raised()) {
        ThrowInvalidPicture(QStringLiteral("the decode was stopped"));
    }
}

void ReadRows(Decompressor& decompressor, Picture& picture, const RowTarget& target) {
    j_decompress_ptr cinfo = decompressor.get();
    cinfo->out_color_space = LibjpegSpaceOf(picture.model);
    if (!GuardedStartDecompress(cinfo)) {
        decompressor.fail();
    }
    picture.width = static_cast<int>(cinfo->output_width);
    picture.height = static_cast<int>(cinfo->output_height);
    target.sink.start(picture);
    const std::size_t rowBytes = picture.rowBytes();
    std::vector<JSAMPROW> rows;
    while (cinfo->output_scanline < cinfo->output_height) {
        ThrowIfStopped(target.stop);
        const std::uint32_t first = cinfo->output_scanline;
        const std::span<std::uint8_t> band = target.sink.band(first);
        const auto count = static_cast<JDIMENSION>(
            std::min<std::size_t>(band.size() / rowBytes, cinfo->output_height - first));
        if (count == 0) {
            ThrowInvalidPicture(QStringLiteral("no room for the decoded rows"));
        }
        rows.resize(count);
        for (JDIMENSION y = 0; y < count; ++y) {
            rows[y] = band.data() + y * rowBytes;
        }
        while (cinfo->output_scanline < first + count) {
            JDIMENSION got = 0;
            const JDIMENSION done = cinfo->output_scanline - first;
            if (!GuardedReadScanlines(cinfo, rows.data() + done, count - done, &got)) {
                decompressor.fail();
            }
        }
        if (target.adobeInverted) {
            UninvertAdobeCmyk(band.first(count * rowBytes));
        }
        target.sink.bandFilled();
    }
    if (!GuardedFinishDecompress(cinfo)) {
        decompressor.fail();
    }
    target.sink.finish();
}

void ReadHeader(Decompressor& decompressor, const JpegInput& input) {
    SetUpSource(decompressor.get(), input);
    if (!GuardedReadHeader(decompressor.get())) {
        decompressor.fail();
    }
}

bool StartsLikeJpeg(std::span<const std::uint8_t> start) {
    return start.size() >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
}

// A progressive picture is held whole as coefficients before its first row
// comes out: one too large for the memory libjpeg may have is refused before
// libjpeg asks for it.
void CheckLibjpegMemory(j_decompress_ptr cinfo, long maxMemory) {
    const std::size_t needed = LibjpegBytesOf(cinfo);
    if (maxMemory >= 0 && needed > static_cast<std::size_t>(maxMemory)) {
        ThrowOutOfMemory(QStringLiteral("%1 x %2 pixels in several scans need %3 MB at once, "
                                        "more than the %4 MB this machine allows")
                             .arg(cinfo->image_width)
                             .arg(cinfo->image_height)
                             .arg(needed >> 20)
                             .arg(maxMemory >> 20));
    }
}

// maxPixelBytes: for a sink that holds every row at once.
Picture Decode(const JpegInput& input, RowSink& sink, const JpegDecodeOptions& options,
               std::size_t maxPixelBytes) {
    const StopFlags stop{options.stop, options.stopRun};
    StopWatch watch;
    Decompressor decompressor(options.maxLibjpegMemory);
    j_decompress_ptr cinfo = decompressor.get();
    if (stop.any()) {
        watch.pub.progress_monitor = LeaveWhenStopped;
        watch.stop = stop;
        cinfo->progress = &watch.pub;
    }
    ReadHeader(decompressor, input);

    Picture picture;
    picture.sourceFile = input.fileIdentity;
    picture.model = OutputModelFor(cinfo->jpeg_color_space);
    picture.channels = ChannelsOf(picture.model);
    CheckedPixelBytes(cinfo->image_width, cinfo->image_height, picture.channels, maxPixelBytes);
    CheckLibjpegMemory(cinfo, options.maxLibjpegMemory);
    TakeMetadata(cinfo, picture);
    const RowTarget target{sink, picture.model == ColourModel::Cmyk && cinfo->saw_Adobe_marker != 0,
                           stop};
    if (options.admit) {
        const std::size_t rowBytes =
            std::size_t{cinfo->image_width} * static_cast<std::size_t>(picture.channels);
        options.admit(DecodeCost{rowBytes * cinfo->image_height, rowBytes, LibjpegBytesOf(cinfo)});
    }
    ThrowIfStopped(stop);
    ReadRows(decompressor, picture, target);
    picture.warnings = decompressor.warnings();
    return picture;
}

// A sink's rows are its own business: every size JPEG allows passes.
constexpr std::size_t kRowsAsTheyCome = std::numeric_limits<std::size_t>::max();

// Keeps every row in the picture's own pixels, decoded in one band.
class PixelRows final : public RowSink {
public:
    void start(const Picture& header) override {
        pixels_.resize(header.rowBytes() * static_cast<std::size_t>(header.height));
        rowBytes_ = header.rowBytes();
    }
    std::span<std::uint8_t> band(std::uint32_t firstRow) override {
        return std::span<std::uint8_t>(pixels_).subspan(firstRow * rowBytes_);
    }
    void bandFilled() override {}

    PixelBuffer take() { return std::move(pixels_); }

private:
    PixelBuffer pixels_;
    std::size_t rowBytes_ = 0;
};

Picture DecodeToPixels(const JpegInput& input, const JpegDecodeOptions& options) {
    PixelRows rows;
    Picture picture = Decode(input, rows, options, options.maxPixelBytes);
    picture.pixels = rows.take();
    return picture;
}

}  // namespace

Picture DecodeJpeg(std::span<const std::uint8_t> data, const JpegDecodeOptions& options) {
    if (!StartsLikeJpeg(data)) {
        ThrowInvalidPicture(QStringLiteral("not a JPEG file"));
    }
    return DecodeToPixels(JpegInput{data, nullptr, std::nullopt}, options);
}

Picture DecodeJpegInto(std::span<const std::uint8_t> data, RowSink& sink,
                       const JpegDecodeOptions& options) {
    if (!StartsLikeJpeg(data)) {
        ThrowInvalidPicture(QStringLiteral("not a JPEG file"));
    }
    return Decode(JpegInput{data, nullptr, std::nullopt}, sink, options, kRowsAsTheyCome);
}

namespace {

// A reason that only repeats the description ("Permission denied") is said once.
[[noreturn]] void ThrowForFile(int number, const QString& path, const QString& reason,
                               int systemError = 0) {
    throw platform::RuntimeError::AboutFile(
        number, platform::ErrorFile::read, path,
        reason == platform::DescriptionOf(number) ? QString() : reason, systemError);
}

[[noreturn]] void ThrowForErrno(const QString& path, int error) {
    ThrowForFile(platform::ErrorNumberOfSystemError(error, platform::error_number::kFileNotFound),
                 path, QString::fromLocal8Bit(std::strerror(error)), error);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle OpenRegularFile(const QString& path, platform::FileIdentity& identity) {
    const QByteArray name = platform::EncodeFileName(path);
    if (name.contains('\0')) {
        ThrowForErrno(path, ENOENT);  // no file's path holds a NUL
    }
    // O_NONBLOCK: a FIFO named like a photo must not hang the run.
    platform::FileDescriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        ThrowForErrno(path, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        ThrowForErrno(path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        ThrowForFile(platform::error_number::kPathFileAccess, path,
                     QStringLiteral("it is a folder"));
    }
    if (!S_ISREG(info.st_mode)) {
        ThrowForFile(platform::error_number::kPathFileAccess, path,
                     QStringLiteral("it is not a regular file"));
    }
    identity = {info.st_dev, info.st_ino};
    if (info.st_size == 0) {
        ThrowForFile(platform::error_number::kInvalidPicture, path,
                     QStringLiteral("the file is empty"));
    }
    FileHandle file(::fdopen(fd.get(), "rb"));
    if (!file) {
        ThrowForErrno(path, errno);
    }
    fd.release();  // the FILE owns it now
    return file;
}

// What an error met while the source was decoded says after the source's
// name: its detail, or, for the target, that it cannot be written and why.
QString ReasonBesideTheSource(const platform::RuntimeError& error) {
    switch (error.file()) {
        case platform::ErrorFile::none:
            return error.detail().isEmpty() ? error.description() : error.detail();
        case platform::ErrorFile::written:
            return QStringLiteral("cannot write ") + error.path() +
                   (error.detail().isEmpty() ? QString() : QStringLiteral(": ") + error.detail());
        case platform::ErrorFile::read:
            break;
    }
    return error.description();
}

// Opens the file and decodes it with the given decode of a JpegInput; the error
// names the file and the reason.
template <typename DecodeInput>
Picture DecodeFile(const QString& path, DecodeInput decode) {
    platform::FileIdentity identity;
    const FileHandle file = OpenRegularFile(path, identity);
    try {
        std::uint8_t start[3] = {};
        const std::size_t got = std::fread(start, 1, sizeof start, file.get());
        if (!StartsLikeJpeg({start, got})) {
            ThrowInvalidPicture(QStringLiteral("not a JPEG file"));
        }
        return decode(JpegInput{{}, file.get(), identity});
    } catch (const platform::RuntimeError& error) {
        const QString reason = ReasonBesideTheSource(error);
        // libjpeg takes a read that failed for the end of the file: the
        // picture then seems cut short, though the disk is to blame.
        const bool readFailed = std::ferror(file.get()) != 0;
        ThrowForFile(error.number(), path, reason, readFailed ? EIO : error.systemError());
    }
}

}  // namespace

Picture ReadJpegFileHeader(const QString& path) {
    return DecodeFile(path, [](const JpegInput& input) {
        Decompressor decompressor(DefaultLibjpegMemory());
        ReadHeader(decompressor, input);
        j_decompress_ptr cinfo = decompressor.get();
        Picture picture;
        picture.sourceFile = input.fileIdentity;
        picture.model = OutputModelFor(cinfo->jpeg_color_space);
        picture.channels = ChannelsOf(picture.model);
        picture.width = static_cast<int>(cinfo->image_width);
        picture.height = static_cast<int>(cinfo->image_height);
        TakeMetadata(cinfo, picture);
        return picture;
    });
}

Picture DecodeJpegFile(const QString& path, const JpegDecodeOptions& options) {
    return DecodeFile(path, [&](const JpegInput& input) { return DecodeToPixels(input, options); });
}

Picture DecodeJpegFileInto(const QString& path, RowSink& sink, const JpegDecodeOptions& options) {
    return DecodeFile(path, [&](const JpegInput& input) {
        return Decode(input, sink, options, kRowsAsTheyCome);
    });
}

}  // namespace engine
