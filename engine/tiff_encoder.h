#pragma once

#include "engine/picture.h"
#include "engine/tiff_bytes.h"
#include "platform/output_file.h"
#include "platform/runtime_error.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace engine {

// The TIFF every conversion writes: LZW with the horizontal predictor, 8 bits
// per sample, RGB, one-channel gray or CMYK as the picture is, with its ICC
// profile, resolution and orientation.

// A TIFF file written as its strips come, top to bottom, and put in the target's
// place by finish(). Making it checks the target as an OutputFile does and
// throws what that throws; a failure after that is kept and thrown by finish(),
// so that a file that cannot be written is reported where the picture is saved.
class TiffFileWriter {
public:
    TiffFileWriter(const QString& target, const platform::OutputFileOptions& options);
    ~TiffFileWriter();
    TiffFileWriter(const TiffFileWriter&) = delete;
    TiffFileWriter& operator=(const TiffFileWriter&) = delete;

    // A document of that many pages, each a picture with its own layout and
    // metadata: called before begin(), which begins its first page.
    void setPageCount(std::uint32_t pages);
    // Sets the tags of the picture's size, layout and metadata, in a classic
    // TIFF unless the file could pass 4 GiB (TiffFormatOf), or in the format given.
    void begin(const Picture& header);
    void begin(const Picture& header, TiffFormat format);
    // In a document, once every strip of the page being written was: writes
    // its directories and begins the next page with the picture's tags. Its
    // strips then follow from strip 0.
    void addPage(const Picture& header);
    // The strips' bytes compressed as the layout says, each strip in turn.
    void writeStrip(std::uint32_t strip, std::span<const std::uint8_t> bytes);
    // complete() then proves the file once it is synced: its cached pages are
    // dropped where the file system lets them go, and every strip of every
    // page is read back with libtiff and its rows compared with the hashes
    // given for that page; the first strip that differs, or that cannot be
    // read, fails the file. Called before begin().
    void verifyOnComplete();
    // The hashes of the rows of the page being written (RowsHash), strip by
    // strip, once all its strips were written.
    void keepRowHashes(std::vector<std::uint64_t> hashes);
    // complete() read the file back and found every strip as it was written.
    bool verified() const;
    // The file read back was not the picture decoded: the item's own failure,
    // which writing it again would only hide.
    bool provedDifferent() const;

    // Writes the directories and waits until the whole file is on the disk,
    // so that finish() has only to put it in place; a failure is kept for
    // finish(). Nothing is written to the file after it.
    void complete();
    // Completes the file if that was not done, then puts it in place.
    void finish();

    // Gives the file up unless it was put in place: nothing of it stays open or
    // on the disk. finish() then fails.
    void abandon();

    const QString& target() const;
    // See OutputFile::leadsWhereItBegan.
    bool leadsWhereItBegan() const;
    // A failure is kept, to be thrown when the file is finished.
    bool failed() const;
    [[noreturn]] void fail(const QString& reason) const;

private:
    struct State;
    void keep(const platform::RuntimeError& error);
    // Starts writing to the disk what was written since, once it is this much.
    void handToDisk(std::uint64_t atLeast);
    // Reads the synced file back and fails it where a strip differs.
    void readBack();
    std::unique_ptr<State> state_;
};

// A TIFF file as an output: an existing file is replaced only when it begins
// with a TIFF or BigTIFF header, in either byte order.
platform::OutputKind TiffOutputKind();

// The format of the picture's TIFF: classic unless its file could pass 4 GiB.
TiffFormat TiffFormatOf(const Picture& picture);

// The format of a document of these pages (their headers will do): classic
// unless the file could pass 4 GiB with all of them.
TiffFormat TiffFormatOfPages(std::span<const Picture> pages);

// Writes the TIFF as an OutputFile: complete or not at all, never over the
// picture's own source, a file that is not a TIFF or one the user may not
// write. A picture whose TIFF file was begun while it was decoded only has that
// file finished. Throws platform::RuntimeError naming the target and the reason.
void WriteTiffFile(const Picture& picture, const QString& target,
                   platform::OutputFileOptions options = {});

// The same TIFF in memory.
std::vector<std::uint8_t> EncodeTiff(const Picture& picture);

}  // namespace engine
