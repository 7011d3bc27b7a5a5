#pragma once

#include "engine/jpeg_decoder.h"
#include "engine/picture.h"
#include "engine/tiff_bytes.h"
#include "engine/tiff_encoder.h"
#include "engine/tiff_strips.h"
#include "platform/output_file.h"

#include <QString>

#include <cstddef>
#include <vector>

namespace engine {

// One TIFF file of several pages, one picture a page in the order they are
// added, each with its own colour model, resolution, profile and metadata as
// a TIFF of that picture alone has them. Its format is decided before the
// first byte from every page's header (TiffFormatOfPages), which is why the
// headers come first. It is written as an OutputFile, complete or not at all:
// a page that cannot be decoded or written gives the whole file up.
class TiffDocumentWriter {
public:
    // Checks the target as an OutputFile does (never one of the pages' own
    // files) and throws what that throws.
    TiffDocumentWriter(const QString& target, std::vector<Picture> headers,
                       platform::OutputFileOptions options = {},
                       int helpers = ParallelStripCompressor::DefaultHelpers());
    ~TiffDocumentWriter();
    TiffDocumentWriter(const TiffDocumentWriter&) = delete;
    TiffDocumentWriter& operator=(const TiffDocumentWriter&) = delete;

    TiffFormat format() const { return format_; }
    std::size_t pageCount() const { return headers_.size(); }
    // The pages added so far.
    std::size_t pagesAdded() const { return added_; }

    // Every page is read back once the file is synced, and the file fails
    // unless each is as it was decoded (TiffFileWriter::verifyOnComplete);
    // called before the first page is added.
    void verifyOnComplete();
    // The file was read back and found as its pages were decoded.
    bool verified() const { return file_.verified(); }

    // Decodes the next page's JPEG file straight into its strips in the
    // document. The picture returned has no pixels; its warnings are the
    // decode's. Throws platform::RuntimeError naming the page's file when it
    // cannot be decoded or is no longer what its header said, or naming the
    // target when the document cannot be written; the document is given up then.
    Picture addJpegPage(const QString& path, const JpegDecodeOptions& options = {});

    // Writes the directories and waits until the whole file is on the disk,
    // once every page was added; a failure is kept for finish().
    void complete();
    // Completes the file if that was not done, then puts it in place. Throws
    // platform::RuntimeError naming the target.
    void finish();
    // Gives the file up: nothing of it stays. Also when the writer is destroyed
    // before finish().
    void abandon();

private:
    std::vector<Picture> headers_;
    TiffFormat format_;
    int helpers_;
    TiffFileWriter file_;
    std::size_t added_ = 0;
    bool verify_ = false;
    bool finished_ = false;
};

}  // namespace engine
