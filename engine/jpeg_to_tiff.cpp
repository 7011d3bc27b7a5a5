#include "engine/jpeg_to_tiff.h"

#include "engine/lzw_encoder.h"
#include "engine/tiff_encoder.h"
#include "engine/tiff_io.h"
#include "platform/runtime_error.h"

#include <memory>

namespace engine {

namespace {

// Hands each strip's rows to the compressor as soon as they are decoded; with
// a target, the compressed strips go straight into its TIFF file. That file is
// begun only once the first strip was decoded: a picture whose data run out
// at once (a few bytes claiming billions of pixels) leaves nothing behind,
// not even a file begun for a moment.
class StripRows final : public RowSink {
public:
    StripRows(int helpers, QString target, const JpegDecodeOptions& options = {})
        : helpers_(helpers),
          target_(std::move(target)),
          onlyIntoFile_(options.onlyIntoTargetFile),
          keepExisting_(options.keepExistingTarget),
          verify_(options.verifyTarget && !target_.isEmpty()) {}

    void start(const Picture& header) override {
        header_ = header;
        layout_ = StripLayout::Of(header);
        compressor_ = std::make_unique<ParallelStripCompressor>(layout_, helpers_);
        if (verify_) {
            compressor_->keepRowHashes();
        }
    }
    std::span<std::uint8_t> band(std::uint32_t firstRow) override {
        strip_ = firstRow / layout_.rowsPerStrip;
        rows_ = compressor_->takeBuffer(strip_);
        return rows_;
    }
    void bandFilled() override {
        if (strip_ == 0 && !target_.isEmpty()) {
            beginFile();
        }
        compressor_->submit(strip_, std::move(rows_));
    }
    void finish() override {
        strips_ = compressor_->finish();
        if (file_ && verify_) {
            file_->keepRowHashes(compressor_->rowHashes());
        }
    }

    void moveInto(Picture& picture) {
        picture.tiffStrips = std::move(strips_);
        picture.tiffFile = std::move(file_);
        picture.tiffTargetRefused = targetRefused_;
    }

private:
    void beginFile() {
        file_ = BeginTiffFile();
        if (file_) {
            compressor_->deliverTo(
                [file = file_.get()](std::uint32_t strip, std::span<const std::uint8_t> bytes) {
                    file->writeStrip(strip, bytes);
                });
            return;
        }
        // The decode still goes on to its end, so that a damaged picture is
        // reported as damaged before its target's trouble.
        targetRefused_ = true;
        compressor_->deliverTo([](std::uint32_t, std::span<const std::uint8_t>) {});
    }

    // A target that cannot be written is noted; saving the picture then
    // reports why.
    std::shared_ptr<TiffFileWriter> BeginTiffFile() const {
        try {
            auto file = std::make_shared<TiffFileWriter>(
                target_, TiffTargetOptions(header_.sourceFile, keepExisting_));
            if (verify_) {
                file->verifyOnComplete();
            }
            file->begin(header_);
            return file;
        } catch (const platform::RuntimeError& error) {
            if (onlyIntoFile_ && platform::IsShortLived(error)) {
                throw;
            }
            return nullptr;
        }
    }

    int helpers_;
    QString target_;
    bool onlyIntoFile_;
    bool keepExisting_;
    bool verify_;
    Picture header_;
    StripLayout layout_;
    std::unique_ptr<ParallelStripCompressor> compressor_;
    std::shared_ptr<TiffFileWriter> file_;
    bool targetRefused_ = false;
    std::uint32_t strip_ = 0;
    ParallelStripCompressor::Rows rows_;
    TiffStrips strips_;
};

}  // namespace

platform::OutputFileOptions TiffTargetOptions(const std::optional<platform::FileIdentity>& source,
                                              bool keepExisting) {
    platform::OutputFileOptions options;
    options.source = source;
    options.keepExisting = keepExisting;
    // What -n converts again: a TIFF a crash left unfinished.
    options.mayReplace = [](const QByteArray& path) { return !IsCompleteTiffFile(path); };
    return options;
}

bool TiffTargetTakesAFile(const QString& target,
                          const std::optional<platform::FileIdentity>& source, bool keepExisting) {
    try {
        TiffFileWriter probe(target, TiffTargetOptions(source, keepExisting));
        probe.abandon();
        return true;
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

std::size_t StripDecodeBytes(const DecodeCost& cost, int helpers) {
    if (cost.rowBytes == 0) {
        return cost.libjpegBytes;
    }
    const std::uint32_t height = static_cast<std::uint32_t>(cost.pixelBytes / cost.rowBytes);
    const std::uint32_t rowsPerStrip = TiffRowsPerStrip(cost.rowBytes, height);
    const std::uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    const std::size_t stripBytes = std::size_t{rowsPerStrip} * cost.rowBytes;
    // LZW may come out a little larger than its input. The decoding thread
    // also borrows an encoder, besides its helpers.
    return cost.libjpegBytes +
           3 * ParallelStripCompressor::BuffersFor(strips, helpers) * stripBytes +
           (ParallelStripCompressor::UsefulHelpers(strips, helpers) + 1) *
               LzwStripEncoder::MemoryBytes();
}

Picture DecodeJpegToTiffStrips(std::span<const std::uint8_t> data, const JpegDecodeOptions& options,
                               int helpers) {
    StripRows rows(helpers, {});
    Picture picture = DecodeJpegInto(data, rows, options);
    rows.moveInto(picture);
    return picture;
}

Picture DecodeJpegFileToTiffStrips(const QString& path, const JpegDecodeOptions& options,
                                   int helpers) {
    StripRows rows(helpers, {});
    Picture picture = DecodeJpegFileInto(path, rows, options);
    rows.moveInto(picture);
    return picture;
}

Picture DecodeJpegFileToTiffFile(const QString& path, const QString& target,
                                 const JpegDecodeOptions& options, int helpers) {
    StripRows rows(helpers, target, options);
    Picture picture = DecodeJpegFileInto(path, rows, options);
    rows.moveInto(picture);
    return picture;
}

}  // namespace engine
