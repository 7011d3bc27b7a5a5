/*
 * Writes a multi-page TIFF by decoding each page's JPEG straight into compressed strips.
 * TiffDocumentWriter holds the promised headers, and each addJpegPage builds a PageRows sink. That
 * sink checks the decode against its header, begins or adds the page, and hands compressed strips
 * to the TiffFileWriter in order. Any failure abandons the whole file, and so does destruction
 * before finish().
 */
#include "engine/tiff_document.h"

#include "platform/output_file.h"
#include "platform/runtime_error.h"

#include <memory>
#include <optional>
#include <span>
#include <utility>

#include <sys/stat.h>

namespace engine {

namespace {

// The page's file if it is the one at the target now: the document never
// replaces one of its own pages.
std::optional<platform::FileIdentity> PageAtTarget(const QString& target,
                                                   const std::vector<Picture>& headers) {
    // Matches by device and inode, so another path to the same page file is still found; an
    // unresolvable or missing target gives none.
    const std::optional<QByteArray> path = platform::OutputPathOf(target);
    struct stat status {};
    if (!path || ::stat(path->constData(), &status) != 0) {
        return std::nullopt;
    }
    const platform::FileIdentity there{status.st_dev, status.st_ino};
    for (const Picture& header : headers) {
        if (header.sourceFile == there) {
            return there;
        }
    }
    return std::nullopt;
}

platform::OutputFileOptions WithPageSource(platform::OutputFileOptions options,
                                           const QString& target,
                                           const std::vector<Picture>& headers) {
    // options.source is replaced only when the target is one of the pages.
    if (const std::optional<platform::FileIdentity> page = PageAtTarget(target, headers)) {
        options.source = page;
    }
    return options;
}

// True when the decode met the picture its header promised: the format was
// decided from that.
bool SameLayout(const Picture& header, const Picture& decoded) {
    // Only the sizes of profile and metadata are compared, not their bytes.
    return header.width == decoded.width && header.height == decoded.height &&
           header.channels == decoded.channels && header.model == decoded.model &&
           header.iccProfile.size() == decoded.iccProfile.size() &&
           header.camera.exif.size() == decoded.camera.exif.size() &&
           header.camera.xmp.size() == decoded.camera.xmp.size() &&
           header.camera.photoshop.size() == decoded.camera.photoshop.size();
}

// Compresses each strip's rows on every core as they are decoded and hands
// the strips to the document's page in order.
class PageRows final : public RowSink {
public:
    // header is kept by reference, so it must outlive the sink; here it is an element of the
    // writer's headers_.
    PageRows(TiffFileWriter& file, const Picture& header, bool first, TiffFormat format,
             int helpers, bool verify)
        : file_(file),
          header_(header),
          first_(first),
          format_(format),
          helpers_(helpers),
          verify_(verify) {}

    void start(const Picture& header) override {
        // The check runs before anything of the page reaches the file.
        if (!SameLayout(header_, header)) {
            throw platform::RuntimeError(
                platform::error_number::kPathFileAccess,
                platform::DescriptionOf(platform::error_number::kPathFileAccess) +
                    QStringLiteral(": the file changed while the document was written"));
        }
        // The first page begins the file with the document-wide format. addPage closes the
        // previous page, which needs all its strips written.
        first_ ? file_.begin(header, format_) : file_.addPage(header);
        layout_ = StripLayout::Of(header);
        compressor_ = std::make_unique<ParallelStripCompressor>(layout_, helpers_);
        if (verify_) {
            compressor_->keepRowHashes();
        }
        // TiffFileWriter::writeStrip refuses strips out of order, so delivery must follow strip
        // numbers.
        compressor_->deliverTo(
            [file = &file_](std::uint32_t strip, std::span<const std::uint8_t> bytes) {
                file->writeStrip(strip, bytes);
            });
    }
    std::span<std::uint8_t> band(std::uint32_t firstRow) override {
        // For example, with 16 rows per strip, first row 32 lands in strip 2.
        strip_ = firstRow / layout_.rowsPerStrip;
        rows_ = compressor_->takeBuffer(strip_);
        return rows_;
    }
    // Submits the buffer taken by the last band(); band and bandFilled must alternate.
    void bandFilled() override { compressor_->submit(strip_, std::move(rows_)); }
    void finish() override {
        compressor_->finish();
        if (verify_) {
            // One hash vector per page. The read-back needs exactly as many vectors as pages.
            file_.keepRowHashes(compressor_->rowHashes());
        }
    }

private:
    TiffFileWriter& file_;
    const Picture& header_;
    bool first_;
    TiffFormat format_;
    int helpers_;
    bool verify_;
    StripLayout layout_;
    std::unique_ptr<ParallelStripCompressor> compressor_;
    std::uint32_t strip_ = 0;
    ParallelStripCompressor::Rows rows_;
};

}  // namespace

// headers_ is declared first, so format_ and the file's source check see the moved headers.
TiffDocumentWriter::TiffDocumentWriter(const QString& target, std::vector<Picture> headers,
                                       platform::OutputFileOptions options, int helpers)
    : headers_(std::move(headers)),
      format_(TiffFormatOfPages(headers_)),
      helpers_(helpers),
      file_(target, WithPageSource(std::move(options), target, headers_)) {
    if (headers_.empty()) {
        file_.fail(QStringLiteral("there is no picture to write"));
    }
    // Any nonzero count makes every page carry subfile and page-number tags.
    file_.setPageCount(static_cast<std::uint32_t>(headers_.size()));
}

TiffDocumentWriter::~TiffDocumentWriter() {
    // Destruction without finish() leaves nothing of the file.
    if (!finished_) {
        file_.abandon();
    }
}

Picture TiffDocumentWriter::addJpegPage(const QString& path, const JpegDecodeOptions& options) {
    if (added_ >= headers_.size()) {
        file_.fail(QStringLiteral("the document has more pages than it was begun with"));
    }
    if (file_.failed()) {
        finish();  // throws what the file met
    }
    try {
        // The page number selects its promised header; page 0 begins the file.
        PageRows rows(file_, headers_[added_], added_ == 0, format_, helpers_, verify_);
        Picture picture = DecodeJpegFileInto(path, rows, options);
        // Counts only pages whose decode returned.
        ++added_;
        return picture;
    } catch (...) {
        // Any exception, from the decode or the file, gives the whole document up before it
        // propagates.
        abandon();
        throw;
    }
}

void TiffDocumentWriter::verifyOnComplete() {
    // Must precede the first page: each PageRows reads verify_ when built, and only then are row
    // hashes kept.
    verify_ = true;
    file_.verifyOnComplete();
}

void TiffDocumentWriter::complete() {
    if (added_ != headers_.size()) {
        file_.fail(QStringLiteral("the document has fewer pages than it was begun with"));
    }
    file_.complete();
}

void TiffDocumentWriter::finish() {
    if (added_ != headers_.size() && !file_.failed()) {
        // The file is given up before the shortfall is reported.
        abandon();
        file_.fail(QStringLiteral("the document has fewer pages than it was begun with"));
    }
    // Set before file_.finish, so the destructor does not abandon a file that finish put in place
    // or already gave up.
    finished_ = true;
    try {
        file_.finish();
    } catch (...) {
        file_.abandon();
        throw;
    }
}

void TiffDocumentWriter::abandon() {
    file_.abandon();
}

}  // namespace engine
