/*
 * Decodes a JPEG while compressing it into TIFF strips. The decoder drives a StripRows sink, which
 * asks a ParallelStripCompressor with the requested helper count for each strip's buffer and hands
 * each filled buffer straight back, so compression overlaps decoding. The finished strips are then
 * moved into the returned Picture's tiffStrips, which the TIFF writer uses as they are instead of
 * compressing the pixels again.
 */
#include "platform/codec/jpeg_to_tiff.h"

#include <memory>

namespace platform::codec {

namespace {

// Hands each strip's rows to the compressor as soon as they are decoded.
class StripRows final : public RowSink {
public:
    explicit StripRows(int helpers) : helpers_(helpers) {}

    // Must run before band, because it builds the layout and the compressor that band and
    // bandFilled use.
    void start(const Picture& header) override {
        layout_ = StripLayout::Of(header);
        compressor_ = std::make_unique<ParallelStripCompressor>(layout_, helpers_);
    }
    std::span<std::uint8_t> band(std::uint32_t firstRow) override {
        // Maps the band to its strip: with 16 rows per strip, first row 32 is strip 2. bandFilled
        // submits to this same strip_, so each band call needs its bandFilled before the next
        // band.
        strip_ = firstRow / layout_.rowsPerStrip;
        rows_ = compressor_->takeBuffer(strip_);
        return rows_;
    }
    void bandFilled() override { compressor_->submit(strip_, std::move(rows_)); }
    void finish() override { strips_ = compressor_->finish(); }

    void moveInto(Picture& picture) { picture.tiffStrips = std::move(strips_); }

private:
    int helpers_;
    StripLayout layout_;
    std::unique_ptr<ParallelStripCompressor> compressor_;
    std::uint32_t strip_ = 0;
    ParallelStripCompressor::Rows rows_;
    TiffStrips strips_;
};

}  // namespace

Picture DecodeJpegToTiffStrips(std::span<const std::uint8_t> data, const JpegDecodeOptions& options,
                               int helpers) {
    StripRows rows(helpers);
    Picture picture = DecodeJpegInto(data, rows, options);
    rows.moveInto(picture);
    return picture;
}

Picture DecodeJpegFileToTiffStrips(const QString& path, const JpegDecodeOptions& options,
                                   int helpers) {
    StripRows rows(helpers);
    Picture picture = DecodeJpegFileInto(path, rows, options);
    rows.moveInto(picture);
    return picture;
}

}  // namespace platform::codec
