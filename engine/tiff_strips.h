#pragma once

#include "engine/picture.h"
#include "engine/tiff_bytes.h"
#include "engine/tiff_io.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace engine {

// How a TIFF of the picture is cut into strips.
struct StripLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    ColourModel model = ColourModel::Rgb;
    std::uint32_t rowsPerStrip = 0;

    static StripLayout Of(const Picture& picture);

    std::size_t rowBytes() const { return std::size_t{width} * static_cast<std::size_t>(channels); }
    std::uint32_t stripCount() const { return (height + rowsPerStrip - 1) / rowsPerStrip; }
    std::uint32_t firstRowOf(std::uint32_t strip) const { return strip * rowsPerStrip; }
    std::uint32_t rowsIn(std::uint32_t strip) const;
};

// Strips of about 256 KiB keep LZW's tables warm without holding a whole
// large picture in one strip.
std::uint32_t TiffRowsPerStrip(std::size_t rowBytes, std::uint32_t height);

// The most bytes a TIFF of the layout can take, laid out as classic TIFF: the
// header, every strip as large as LZW can make it, and the first directory
// with its tags, its strips' offsets and counts and metadataBytes of the
// picture's profile and camera metadata, twice over, since it is written
// again once the EXIF and GPS directories are placed.
std::uint64_t MostTiffBytes(const StripLayout& layout, std::uint64_t metadataBytes);

// Classic TIFF whenever its 32-bit offsets reach every byte the file could
// take, else BigTIFF: decided before the first byte is written.
TiffFormat TiffFormatFor(const StripLayout& layout, std::uint64_t metadataBytes);

// The tags that say how the pixels are stored: size, samples, LZW with the
// horizontal predictor, rows per strip. Throws platform::RuntimeError.
void SetLayoutTags(TIFF* tif, const StripLayout& layout, const TiffMessages& messages);

// A hash of a strip's rows, to tell whether rows read back are the same: fast
// and 64 bits wide, made to catch a difference, not a forgery.
std::uint64_t RowsHash(std::span<const std::uint8_t> rows);

// Compresses the strips of one picture on every core: strips are handed over
// as their rows are ready, in any order, and compressed by helper threads and
// by the thread handing them over, which takes a strip itself whenever its
// buffers are all in use, so memory stays a few strips besides the result.
class ParallelStripCompressor {
public:
    using Rows = std::vector<std::uint8_t>;
    // Takes each compressed strip, in strip order, on the caller's thread.
    using Deliver = std::function<void(std::uint32_t strip, std::span<const std::uint8_t> bytes)>;

    // helpers: threads besides the caller's own; DefaultHelpers() uses every
    // core, up to as many as a decoding thread can keep busy.
    explicit ParallelStripCompressor(const StripLayout& layout, int helpers = DefaultHelpers());
    // Stops the helpers; strips not compressed yet are dropped.
    ~ParallelStripCompressor();
    ParallelStripCompressor(const ParallelStripCompressor&) = delete;
    ParallelStripCompressor& operator=(const ParallelStripCompressor&) = delete;

    static constexpr int kMostUsefulHelpers = 3;
    static int DefaultHelpers();
    // The row buffers a picture of that many strips takes at most.
    static std::size_t BuffersFor(std::uint32_t strips, int helpers);
    // The helper threads a picture of that many strips is given.
    static std::uint32_t UsefulHelpers(std::uint32_t strips, int helpers);

    // From now on each strip is handed over as soon as it and those before it
    // are compressed, and not kept; called before the first strip is submitted.
    void deliverTo(Deliver deliver);

    // From now on a hash of each strip's rows is kept (RowsHash); called
    // before the first strip is submitted.
    void keepRowHashes();
    // The hashes of every strip's rows, strip by strip, once finish() returned.
    const std::vector<std::uint64_t>& rowHashes() const { return hashes_; }

    // A buffer with room for the strip's rows.
    Rows takeBuffer(std::uint32_t strip);
    // The buffer holds the strip's rows now.
    void submit(std::uint32_t strip, Rows rows);
    // Every strip, compressed, once each was submitted (none when they were
    // delivered). Throws platform::RuntimeError when one could not be compressed.
    TiffStrips finish();

private:
    struct Job {
        std::uint32_t strip = 0;
        Rows rows;
    };

    void runHelper();
    // Called with the lock held; compresses the job without it.
    void compressJob(std::unique_lock<std::mutex>& lock, Job job);
    void throwIfFailed();
    // Called with the lock held; hands over the strips that are next in turn.
    void deliverReady(std::unique_lock<std::mutex>& lock);
    void stopHelpers();

    StripLayout layout_;
    Deliver deliver_;
    std::uint32_t delivered_ = 0;
    bool hashRows_ = false;
    std::vector<std::uint64_t> hashes_;
    std::size_t maxBuffers_ = 0;
    std::size_t buffersMade_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> pending_;
    std::vector<Rows> spare_;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    TiffStrips result_;
    std::vector<std::thread> helpers_;
};

// Compresses a decoded picture's pixels into strips on every core.
TiffStrips CompressPixels(const Picture& picture,
                          int helpers = ParallelStripCompressor::DefaultHelpers());

}  // namespace engine
