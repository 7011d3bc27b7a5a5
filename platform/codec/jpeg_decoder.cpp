/*
 * Decodes JPEG bytes held in memory into a Picture and encodes a Picture back to JPEG, both
 * through libjpeg, turning each libjpeg failure into a thrown RuntimeError carrying libjpeg's own
 * message. libjpeg's fatal errors go to JumpOnError, which stores the message and longjmps back to
 * a setjmp; the function holding that setjmp returns false and its caller throws. Decompressor and
 * Compressor own libjpeg's state and release it on every exit. DecodeJpeg checks the signature,
 * reads the header, chooses the output model, caps pixel memory, then fills one buffer row by row.
 */
#include "platform/codec/jpeg_decoder.h"

#include "platform/runtime_error.h"

#include <jpeglib.h>
#include <cstdio>  // jpeglib.h needs FILE

#include <csetjmp>
#include <limits>

namespace platform::codec {

// Bytes per pixel in a decoded row, one per channel; DecodeJpeg also uses it to size the pixel
// buffer.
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

// pub must stay the first member: libjpeg keeps only a pointer to pub, and JumpOnError and
// ErrorsOf cast that pointer back to the whole manager.
struct JpegErrorManager {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

// Stands in for libjpeg's default exit: the formatted message is kept for the thrower before
// control returns to the latest setjmp on this manager's jump buffer.
void JumpOnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

JpegErrorManager& ErrorsOf(j_common_ptr cinfo) {
    return *reinterpret_cast<JpegErrorManager*>(cinfo->err);
}

// libjpeg reports errors by longjmp. Each call into it goes through one of these
// small functions, whose frames own no C++ objects; the caller throws.
bool GuardedCreateDecompress(j_decompress_ptr cinfo) {
    // setjmp answers nonzero only when JumpOnError jumps back here, after the message has been
    // stored.
    if (setjmp(ErrorsOf(reinterpret_cast<j_common_ptr>(cinfo)).jump)) {
        return false;
    }
    jpeg_create_decompress(cinfo);
    return true;
}

bool GuardedReadHeader(j_decompress_ptr cinfo) {
    if (setjmp(ErrorsOf(reinterpret_cast<j_common_ptr>(cinfo)).jump)) {
        return false;
    }
    jpeg_read_header(cinfo, TRUE);
    jpeg_calc_output_dimensions(cinfo);
    return true;
}

bool GuardedStartDecompress(j_decompress_ptr cinfo) {
    if (setjmp(ErrorsOf(reinterpret_cast<j_common_ptr>(cinfo)).jump)) {
        return false;
    }
    jpeg_start_decompress(cinfo);
    return true;
}

bool GuardedReadScanlines(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION count,
                          JDIMENSION* got) {
    if (setjmp(ErrorsOf(reinterpret_cast<j_common_ptr>(cinfo)).jump)) {
        return false;
    }
    *got = jpeg_read_scanlines(cinfo, rows, count);
    return true;
}

bool GuardedFinishDecompress(j_decompress_ptr cinfo) {
    if (setjmp(ErrorsOf(reinterpret_cast<j_common_ptr>(cinfo)).jump)) {
        return false;
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// Every failure of this codec becomes this one error number, with the reason appended after a
// colon.
[[noreturn]] void ThrowInvalidPicture(const QString& reason) {
    throw RuntimeError(error_number::kInvalidPicture, DescriptionOf(error_number::kInvalidPicture) +
                                                          QStringLiteral(": ") + reason);
}

class Decompressor {
  public:
    Decompressor() {
        // The error manager is installed before creation, since jpeg_create_decompress itself may
        // fail through error_exit; created_ then stays false and the destructor destroys nothing.
        cinfo_.err = jpeg_std_error(&errors_.pub);
        errors_.pub.error_exit = JumpOnError;
        created_ = GuardedCreateDecompress(&cinfo_);
        if (!created_) {
            ThrowInvalidPicture(QString::fromLocal8Bit(errors_.message));
        }
    }
    ~Decompressor() {
        if (created_) {
            jpeg_destroy_decompress(&cinfo_);
        }
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    j_decompress_ptr get() { return &cinfo_; }
    // Throws with the message that the last failed guarded call left in the manager.
    [[noreturn]] void fail() const { ThrowInvalidPicture(QString::fromLocal8Bit(errors_.message)); }

  private:
    jpeg_decompress_struct cinfo_{};
    JpegErrorManager errors_;
    bool created_ = false;
};

// libjpeg converts YCbCr to RGB and YCCK to CMYK once out_color_space is set, so three models
// cover five source spaces; any other space is refused before pixel memory is spent.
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

J_COLOR_SPACE LibjpegSpaceOf(ColourModel model) {
    switch (model) {
        case ColourModel::Gray:
            return JCS_GRAYSCALE;
        case ColourModel::Cmyk:
            return JCS_CMYK;
        case ColourModel::Rgb:
            return JCS_RGB;
    }
    return JCS_RGB;
}

// Zero is refused first, also because the division test below needs a nonzero height. Testing by
// division keeps w*h*c from wrapping: with the default cap of 3 GiB (3,221,225,472 bytes), 10000 x
// 10000 RGB needs 300,000,000 bytes and passes, while 40000 x 40000 RGB needs 4,800,000,000 and is
// refused.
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

// Turns each sample v into 255 - v, so 30 becomes 225; DecodeJpeg applies it only to CMYK pictures
// carrying an Adobe marker.
void UninvertAdobeCmyk(std::vector<std::uint8_t>& pixels) {
    for (auto& v : pixels) {
        v = static_cast<std::uint8_t>(255 - v);
    }
}

}  // namespace

Picture DecodeJpeg(std::span<const std::uint8_t> data, const JpegDecodeOptions& options) {
    // The start-of-image marker FF D8 must be followed by another marker's FF; shorter or
    // different data is refused before libjpeg sees it.
    if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
        ThrowInvalidPicture(QStringLiteral("not a JPEG file"));
    }
    Decompressor decompressor;
    j_decompress_ptr cinfo = decompressor.get();
    jpeg_mem_src(cinfo, data.data(), static_cast<unsigned long>(data.size()));
    if (!GuardedReadHeader(cinfo)) {
        decompressor.fail();
    }

    Picture picture;
    picture.model = OutputModelFor(cinfo->jpeg_color_space);
    picture.channels = ChannelsOf(picture.model);
    // Set before jpeg_start_decompress, so that libjpeg converts to the chosen model as it
    // decodes.
    cinfo->out_color_space = LibjpegSpaceOf(picture.model);
    // The size is taken from the header's dimensions before any pixel memory is allocated; with no
    // scaling requested, the output dimensions match them, so the buffer covers every row set up
    // below.
    const std::size_t bytes = CheckedPixelBytes(cinfo->image_width, cinfo->image_height,
                                                picture.channels, options.maxPixelBytes);
    if (!GuardedStartDecompress(cinfo)) {
        decompressor.fail();
    }
    picture.width = static_cast<int>(cinfo->output_width);
    picture.height = static_cast<int>(cinfo->output_height);
    picture.pixels.resize(bytes);

    // One pointer per row into the single pixel buffer, rowBytes apart, so libjpeg writes each
    // scanline in place.
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(picture.height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = picture.pixels.data() + y * picture.rowBytes();
    }
    // jpeg_read_scanlines may return fewer rows than asked; output_scanline advances by those
    // written, so each pass resumes at the first unwritten row.
    while (cinfo->output_scanline < cinfo->output_height) {
        JDIMENSION got = 0;
        if (!GuardedReadScanlines(cinfo, rows.data() + cinfo->output_scanline,
                                  cinfo->output_height - cinfo->output_scanline, &got)) {
            decompressor.fail();
        }
    }
    if (!GuardedFinishDecompress(cinfo)) {
        decompressor.fail();
    }
    if (picture.model == ColourModel::Cmyk && cinfo->saw_Adobe_marker) {
        UninvertAdobeCmyk(picture.pixels);
    }
    return picture;
}

namespace {

// Owns the compress state and the output buffer that jpeg_mem_dest allocates; the destructor frees
// that buffer whether or not run succeeded.
class Compressor {
  public:
    Compressor() {
        cinfo_.err = jpeg_std_error(&errors_.pub);
        errors_.pub.error_exit = JumpOnError;
    }
    ~Compressor() {
        if (created_) {
            jpeg_destroy_compress(&cinfo_);
        }
        std::free(buffer_);  // NOLINT: jpeg_mem_dest allocates with malloc
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    bool run(const Picture& picture, int quality) {
        // The setjmp sits in run itself, so after a jump created_ is already true if creation
        // succeeded, and the destructor still destroys the state.
        if (setjmp(errors_.jump)) {
            return false;
        }
        jpeg_create_compress(&cinfo_);
        created_ = true;
        // jpeg_mem_dest grows buffer_ with malloc as data is written; the final size_ is known
        // only after jpeg_finish_compress.
        jpeg_mem_dest(&cinfo_, &buffer_, &size_);
        cinfo_.image_width = static_cast<JDIMENSION>(picture.width);
        cinfo_.image_height = static_cast<JDIMENSION>(picture.height);
        cinfo_.input_components = picture.channels;
        cinfo_.in_color_space = LibjpegSpaceOf(picture.model);
        // in_color_space must be set before jpeg_set_defaults, and quality after it, or the
        // defaults would overwrite the quality.
        jpeg_set_defaults(&cinfo_);
        // TRUE keeps the quantisation tables within baseline limits.
        jpeg_set_quality(&cinfo_, quality, TRUE);
        jpeg_start_compress(&cinfo_, TRUE);
        while (cinfo_.next_scanline < cinfo_.image_height) {
            // The const_cast only fits libjpeg's non-const row type; jpeg_write_scanlines reads
            // the row and does not change it.
            auto* row = const_cast<JSAMPROW>(picture.pixels.data() +
                                             cinfo_.next_scanline * picture.rowBytes());
            jpeg_write_scanlines(&cinfo_, &row, 1);
        }
        jpeg_finish_compress(&cinfo_);
        return true;
    }
    // Copies the encoded bytes out, so they outlive the destructor's free.
    std::vector<std::uint8_t> bytes() const { return {buffer_, buffer_ + size_}; }
    QString message() const { return QString::fromLocal8Bit(errors_.message); }

  private:
    jpeg_compress_struct cinfo_{};
    JpegErrorManager errors_;
    bool created_ = false;
    unsigned char* buffer_ = nullptr;
    unsigned long size_ = 0;
};

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const Picture& picture, int quality) {
    Compressor compressor;
    if (!compressor.run(picture, quality)) {
        ThrowInvalidPicture(compressor.message());
    }
    return compressor.bytes();
}

}  // namespace platform::codec
