/*
 * Compresses a picture into a JPEG held in memory. EncodeJpeg makes a MemoryJpegWriter, whose
 * error manager sends libjpeg failures back to the setjmp in writePixels, so the write returns
 * false and keeps libjpeg's message. EncodeJpeg turns that failure into ThrowInvalidPicture. On
 * success it copies the malloc'd output buffer into a vector before the writer's destructor frees
 * it.
 */
#include "engine/jpeg_encoder.h"

#include "engine/libjpeg_errors.h"

#include <cstdlib>
#include <span>

namespace engine {

namespace {

// Compresses decoded pixels into a JPEG in memory.
class MemoryJpegWriter {
public:
    MemoryJpegWriter() {
        cinfo_.err = jpeg_std_error(&errors_.pub);
        // Replacing error_exit with JumpOnError lets a libjpeg error return to writePixels's
        // setjmp instead of libjpeg's default exit.
        errors_.pub.error_exit = JumpOnError;
    }
    ~MemoryJpegWriter() {
        // The compress object exists only once start ran, so a writer that never wrote skips the
        // destroy.
        if (created_) {
            jpeg_destroy_compress(&cinfo_);
        }
        std::free(buffer_);  // NOLINT: jpeg_mem_dest allocates with malloc
    }
    MemoryJpegWriter(const MemoryJpegWriter&) = delete;
    MemoryJpegWriter& operator=(const MemoryJpegWriter&) = delete;

    bool writePixels(const Picture& picture, int quality) {
        // setjmp returns nonzero when an error jumps back; whatever was created or allocated by
        // then is left for the destructor to release.
        if (setjmp(errors_.jump)) {
            return false;
        }
        start();
        cinfo_.image_width = static_cast<JDIMENSION>(picture.width);
        cinfo_.image_height = static_cast<JDIMENSION>(picture.height);
        cinfo_.input_components = picture.channels;
        cinfo_.in_color_space = LibjpegSpaceOf(picture.model);
        jpeg_set_defaults(&cinfo_);
        jpeg_set_quality(&cinfo_, quality, TRUE);
        jpeg_start_compress(&cinfo_, TRUE);
        while (cinfo_.next_scanline < cinfo_.image_height) {
            // The cast is needed only because JSAMPROW is non-const; writing reads the row. Each
            // row starts at next_scanline times rowBytes, e.g. row 3 of 300-byte rows at byte 900.
            auto* row = const_cast<JSAMPROW>(picture.pixels.data() +
                                             cinfo_.next_scanline * picture.rowBytes());
            jpeg_write_scanlines(&cinfo_, &row, 1);
        }
        jpeg_finish_compress(&cinfo_);
        return true;
    }

    std::span<const std::uint8_t> bytes() const { return {buffer_, size_}; }
    QString message() const { return QString::fromLocal8Bit(errors_.message); }

private:
    // Called only inside a guarded write, whose setjmp catches its errors.
    void start() {
        jpeg_create_compress(&cinfo_);
        created_ = true;
        jpeg_mem_dest(&cinfo_, &buffer_, &size_);
    }

    jpeg_compress_struct cinfo_{};
    JpegErrorManager errors_;
    bool created_ = false;
    unsigned char* buffer_ = nullptr;
    unsigned long size_ = 0;
};

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const Picture& picture, int quality) {
    MemoryJpegWriter writer;
    if (!writer.writePixels(picture, quality)) {
        ThrowInvalidPicture(writer.message());
    }
    const std::span<const std::uint8_t> bytes = writer.bytes();
    // Copied out because buffer_ is freed with the writer.
    return {bytes.begin(), bytes.end()};
}

}  // namespace engine
