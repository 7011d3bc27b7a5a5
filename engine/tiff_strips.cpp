/*
 * Splits a picture's rows into LZW-compressed strips and compresses them, on helper threads as
 * well as the caller's. StripLayout gives the strip geometry. MostTiffBytes bounds the file's size
 * so that TiffFormatFor can choose classic or BigTIFF. SetLayoutTags sets libtiff's tags to match.
 * ParallelStripCompressor lends row buffers to the caller through takeBuffer and queues the filled
 * ones through submit. Queued strips are compressed by helpers or by the caller, with encoders
 * from a shared pool. They are then handed out in strip order to a deliver callback or returned
 * all together by finish(). One mutex and one condition variable guard all of the compressor's
 * shared state.
 */
#include "engine/tiff_strips.h"

#include "engine/lzw_encoder.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <span>

namespace engine {

namespace {

// The size of uncompressed rows a strip aims for.
constexpr std::size_t kStripBytes = 256 * 1024;

std::uint16_t PhotometricOf(ColourModel model) {
    switch (model) {
        case ColourModel::Gray:
            return PHOTOMETRIC_MINISBLACK;
        case ColourModel::Cmyk:
            return PHOTOMETRIC_SEPARATED;
        case ColourModel::Rgb:
            return PHOTOMETRIC_RGB;
    }
    // Reached only for a value outside the enum's three models.
    return PHOTOMETRIC_RGB;
}

}  // namespace

// Mixes whole 32-byte blocks into four lanes, folds the lanes together with the length, then mixes
// the remaining 0 to 31 bytes one at a time, and ends with shifts and a multiply. For example, 70
// bytes give two blocks and a tail of 6 bytes. Words are read in the machine's own byte order.
// Empty rows still hash, from the lanes' starting values and a length of 0.
std::uint64_t RowsHash(std::span<const std::uint8_t> rows) {
    constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
    constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
    // Four lanes of 8 bytes each, which the processor multiplies side by side.
    std::array<std::uint64_t, 4> lanes{kPrime1, kPrime2, ~kPrime1, ~kPrime2};
    std::size_t at = 0;
    for (; at + 32 <= rows.size(); at += 32) {
        for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
            std::uint64_t word = 0;
            std::memcpy(&word, rows.data() + at + 8 * lane, sizeof word);
            lanes[lane] = std::rotl(lanes[lane] + word * kPrime2, 31) * kPrime1;
        }
    }
    std::uint64_t hash = rows.size() * kPrime1;
    for (const std::uint64_t lane : lanes) {
        hash = std::rotl(hash ^ (lane * kPrime2), 27) * kPrime1;
    }
    for (; at < rows.size(); ++at) {
        hash = std::rotl(hash ^ rows[at], 11) * kPrime1;
    }
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    return hash;
}

// For example, a 1000-pixel RGB row of 3000 bytes gives 262144 / 3000 = 87 rows, capped at the
// height: a picture 50 rows high gets 50. A row over 256 KiB gives 1 row. A height of 0 and a
// rowBytes of 0 both count as 1.
std::uint32_t TiffRowsPerStrip(std::size_t rowBytes, std::uint32_t height) {
    const std::size_t rows =
        std::max<std::size_t>(1, kStripBytes / std::max<std::size_t>(1, rowBytes));
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(rows, std::max<std::uint32_t>(1, height)));
}

StripLayout StripLayout::Of(const Picture& picture) {
    StripLayout layout;
    layout.width = static_cast<std::uint32_t>(picture.width);
    layout.height = static_cast<std::uint32_t>(picture.height);
    layout.channels = picture.channels;
    layout.model = picture.model;
    // When the picture already has tiffStrips, its rows per strip are reused so that the layout
    // matches those strips.
    layout.rowsPerStrip = picture.tiffStrips.empty()
                              ? TiffRowsPerStrip(picture.rowBytes(), layout.height)
                              : picture.tiffStrips.rowsPerStrip;
    return layout;
}

std::uint32_t StripLayout::rowsIn(std::uint32_t strip) const {
    // The last strip may be short: a height of 100 with 30 rows per strip gives strip 3 only 10
    // rows. The subtraction is unsigned, so strip must be one of the picture's strips.
    return std::min(rowsPerStrip, height - firstRowOf(strip));
}

// A bound, not an estimate. Each strip is counted at the LZW encoder's worst case for its rows.
// Each directory is counted at kTagBytes, plus 8 bytes for each strip, plus twice the metadata,
// and that directory allowance is itself counted twice. With no strips, only the header, the tags
// and twice the metadata remain.
std::uint64_t MostTiffBytes(const StripLayout& layout, std::uint64_t metadataBytes) {
    // Tags, their short values and the padding between them; the metadata
    // rewritten as directories may also grow (entries and word alignment),
    // which the metadata's own size covers again.
    constexpr std::uint64_t kTagBytes = 64 * 1024;
    const std::uint64_t strips = layout.stripCount();
    if (strips == 0) {
        return kTiffHeaderSize + kTagBytes + 2 * metadataBytes;
    }
    const std::uint64_t fullStrip = std::uint64_t{layout.rowsPerStrip} * layout.rowBytes();
    const std::uint64_t lastStrip = std::uint64_t{layout.rowsIn(strips - 1)} * layout.rowBytes();
    const std::uint64_t data = (strips - 1) * LzwStripEncoder::MostBytesFor(fullStrip) +
                               LzwStripEncoder::MostBytesFor(lastStrip);
    const std::uint64_t directory = kTagBytes + 8 * strips + 2 * metadataBytes;
    return kTiffHeaderSize + data + 2 * directory;
}

// Classic TIFF holds 32-bit offsets, so a classic file is chosen only when the bound fits in 32
// bits.
TiffFormat TiffFormatFor(const StripLayout& layout, std::uint64_t metadataBytes) {
    return MostTiffBytes(layout, metadataBytes) <= std::numeric_limits<std::uint32_t>::max()
               ? TiffFormat::Classic
               : TiffFormat::Big;
}

void SetLayoutTags(TIFF* tif, const StripLayout& layout, const TiffMessages& messages) {
    // The && chain stops at the first tag libtiff refuses, and the failure is thrown with
    // libtiff's message. InkSet is set only for CMYK.
    const bool ok =
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width) == 1 &&
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height) == 1 &&
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t{8}) == 1 &&
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(layout.channels)) ==
            1 &&
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PhotometricOf(layout.model)) == 1 &&
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) == 1 &&
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1 &&
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip) == 1 &&
        (layout.model != ColourModel::Cmyk || TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK) == 1);
    if (!ok) {
        ThrowTiffFailure(messages, "cannot set the TIFF tags");
    }
}

namespace {

// The encoders, each with its 2 MB dictionary, are lent out strip by strip
// and kept for the next: making a dictionary anew costs more than compressing
// a small picture's one strip, and a thread that keeps its own holds it while
// it waits or decodes. So there are only as many as strips compressed at once.
class EncoderPool {
public:
    struct Return {
        // The lease's deleter gives the encoder back to the process-wide pool instead of deleting
        // it.
        void operator()(LzwStripEncoder* encoder) const { Pool().giveBack(encoder); }
    };
    using Lease = std::unique_ptr<LzwStripEncoder, Return>;

    static EncoderPool& Pool() {
        static EncoderPool pool;
        return pool;
    }

    // Takes the most recently returned idle encoder. When none is idle, a new one is made after
    // the lock is released, so building its dictionary does not hold up other threads. The pool
    // grows to the largest number lent at the same time and never shrinks.
    Lease lend() {
        {
            const std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Lease lease(idle_.back().release());
                idle_.pop_back();
                return lease;
            }
        }
        return Lease(std::make_unique<LzwStripEncoder>().release());
    }

private:
    void giveBack(LzwStripEncoder* encoder) {
        // Owned before locking, so that if push_back throws, the encoder is freed.
        std::unique_ptr<LzwStripEncoder> owned(encoder);
        const std::lock_guard lock(mutex_);
        try {
            idle_.push_back(std::move(owned));
        } catch (const std::bad_alloc&) {
            // Freed instead: the next strip makes one anew.
        }
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<LzwStripEncoder>> idle_;
};

}  // namespace

namespace {

// The strip's bytes exactly as libtiff would write them for the layout, so
// that they can be written later as raw strips. The rows are changed in place
// (the predictor works on them).
std::vector<std::uint8_t> CompressStrip(const StripLayout& layout, std::span<std::uint8_t> rows) {
    // The lease is a temporary, so the encoder goes back to the pool as soon as encodeStrip has
    // returned the strip's bytes.
    return EncoderPool::Pool().lend()->encodeStrip(rows, layout.width, layout.channels);
}

}  // namespace

int ParallelStripCompressor::DefaultHelpers() {
    // LZW with the predictor takes about 1.6 times as long as decoding the same
    // rows, so one decoding thread keeps two or three compressing threads fed;
    // more would only wait, each holding its buffers. Further cores are kept
    // busy by decoding further pictures at the same time.
    return std::clamp(platform::UsableCores() - 1, 0, kMostUsefulHelpers);
}

std::size_t ParallelStripCompressor::BuffersFor(std::uint32_t strips, int helpers) {
    // Enough buffers that a helper never waits for the caller to decode.
    return 2 * std::size_t{UsefulHelpers(strips, helpers)} + 2;
}

// The caller compresses too, so there are at most strips − 1 helpers. One strip, or none, gives 0
// helpers, and so does a negative helper count.
std::uint32_t ParallelStripCompressor::UsefulHelpers(std::uint32_t strips, int helpers) {
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(0, helpers)),
                                   std::max(1U, strips) - 1);
}

ParallelStripCompressor::ParallelStripCompressor(const StripLayout& layout, int helpers)
    : layout_(layout) {
    const std::uint32_t usefulHelpers = UsefulHelpers(layout.stripCount(), helpers);
    maxBuffers_ = BuffersFor(layout.stripCount(), helpers);
    result_.rowsPerStrip = layout.rowsPerStrip;
    // Sized up front so that compressJob can store each strip at its own index, in whatever order
    // strips finish.
    result_.strips.resize(layout.stripCount());
    try {
        for (std::uint32_t i = 0; i < usefulHelpers; ++i) {
            helpers_.emplace_back([this] { runHelper(); });
        }
    } catch (...) {
        stopHelpers();
        throw;
    }
}

ParallelStripCompressor::~ParallelStripCompressor() {
    // Stops and joins the helpers even when finish() was never called; strips still queued are
    // then never compressed.
    stopHelpers();
}

// Must come before the strips that need hashes are submitted: compressJob reads hashRows_ under
// the lock when it starts a job.
void ParallelStripCompressor::keepRowHashes() {
    const std::lock_guard lock(mutex_);
    hashRows_ = true;
    hashes_.assign(layout_.stripCount(), 0);
}

// Once a callback is set, compressed strips are moved out to it in strip order and are not kept in
// the result.
void ParallelStripCompressor::deliverTo(Deliver deliver) {
    const std::lock_guard lock(mutex_);
    deliver_ = std::move(deliver);
}

// On each pass, in this order: it rethrows a stored failure, delivers strips that are ready,
// reuses a spare buffer, makes a new buffer while fewer than maxBuffers_ exist, compresses the
// oldest queued strip itself, and only then waits. A new buffer reserves a full strip, so a later
// resize to any strip's size does not reallocate. It is made after the lock is released.
ParallelStripCompressor::Rows ParallelStripCompressor::takeBuffer(std::uint32_t strip) {
    const std::size_t bytes = layout_.rowsIn(strip) * layout_.rowBytes();
    std::unique_lock lock(mutex_);
    for (;;) {
        throwIfFailed();
        deliverReady(lock);
        if (!spare_.empty()) {
            Rows rows = std::move(spare_.back());
            spare_.pop_back();
            rows.resize(bytes);
            return rows;
        }
        if (buffersMade_ < maxBuffers_) {
            ++buffersMade_;
            lock.unlock();
            Rows rows;
            rows.reserve(layout_.rowsPerStrip * layout_.rowBytes());
            rows.resize(bytes);
            return rows;
        }
        if (!pending_.empty()) {
            Job job = std::move(pending_.front());
            pending_.pop_front();
            compressJob(lock, std::move(job));
            continue;
        }
        changed_.wait(lock);
    }
}

void ParallelStripCompressor::submit(std::uint32_t strip, Rows rows) {
    {
        const std::lock_guard lock(mutex_);
        pending_.push_back(Job{strip, std::move(rows)});
    }
    // Wakes idle helpers as well as a caller waiting in takeBuffer or finish.
    changed_.notify_all();
}

// Drains the queue on the caller's thread too, then waits while busy_ shows helpers still
// compressing. It then delivers what is left and stops the helpers. "Complete" means every strip
// was delivered, or, without a callback, that no strip is empty, since LZW output is never empty.
// result_ is moved out, so finish can be called only once.
TiffStrips ParallelStripCompressor::finish() {
    std::unique_lock lock(mutex_);
    for (;;) {
        throwIfFailed();
        deliverReady(lock);
        if (!pending_.empty()) {
            Job job = std::move(pending_.front());
            pending_.pop_front();
            compressJob(lock, std::move(job));
            continue;
        }
        if (busy_ == 0) {
            break;
        }
        changed_.wait(lock);
    }
    throwIfFailed();
    deliverReady(lock);
    lock.unlock();
    stopHelpers();
    const bool complete =
        deliver_
            ? delivered_ == layout_.stripCount()
            : std::none_of(result_.strips.begin(), result_.strips.end(),
                           [](const std::vector<std::uint8_t>& strip) { return strip.empty(); });
    if (!complete) {
        ThrowTiffFailure({}, "a strip of the picture was never compressed");
    }
    if (deliver_) {
        result_.strips.clear();
    }
    return std::move(result_);
}

// A helper waits under the lock and returns on stopping_, even when jobs remain queued.
// Compression errors are caught in compressJob; anything else thrown here is stored, unless an
// earlier failure was already kept, and the waiting threads are woken. The helper then ends.
void ParallelStripCompressor::runHelper() {
    try {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_) {
                return;
            }
            Job job = std::move(pending_.front());
            pending_.pop_front();
            compressJob(lock, std::move(job));
        }
    } catch (...) {
        const std::lock_guard lock(mutex_);
        if (!failure_) {
            failure_ = std::current_exception();
        }
        changed_.notify_all();
    }
}

// busy_ is counted under the lock, so finish() knows a strip is still in progress. The lock is
// released while hashing and compressing, so other threads go on meanwhile. On failure, only the
// first error is kept and the strip's bytes stay empty. The row buffer goes back to spare_ either
// way.
void ParallelStripCompressor::compressJob(std::unique_lock<std::mutex>& lock, Job job) {
    ++busy_;
    const bool hashRows = hashRows_;
    lock.unlock();
    std::vector<std::uint8_t> bytes;
    std::uint64_t hash = 0;
    std::exception_ptr error;
    try {
        // Before the predictor changes the rows.
        if (hashRows) {
            hash = RowsHash(job.rows);
        }
        bytes = CompressStrip(layout_, job.rows);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    --busy_;
    if (error && !failure_) {
        failure_ = error;
    }
    result_.strips[job.strip] = std::move(bytes);
    if (hashRows) {
        hashes_[job.strip] = hash;
    }
    spare_.push_back(std::move(job.rows));
    changed_.notify_all();
}

// Only a run of finished strips starting at delivered_ is handed over, so strip 2, if finished
// before strip 1, waits until strip 1 is finished. delivered_ moves forward before the lock is
// released, and helpers keep working while the callback runs.
void ParallelStripCompressor::deliverReady(std::unique_lock<std::mutex>& lock) {
    // LZW's output is never empty, so an empty strip is one not compressed yet.
    while (deliver_ && delivered_ < result_.strips.size() && !result_.strips[delivered_].empty()) {
        const std::uint32_t strip = delivered_++;
        const std::vector<std::uint8_t> bytes = std::move(result_.strips[strip]);
        result_.strips[strip] = {};
        lock.unlock();
        deliver_(strip, bytes);
        lock.lock();
    }
}

// failure_ is never cleared, so every later call rethrows the same error. It is called with the
// lock held.
void ParallelStripCompressor::throwIfFailed() {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

// stopping_ is set under the lock, so a helper between its predicate check and its wait cannot
// miss it. A second call finds no threads to join.
void ParallelStripCompressor::stopHelpers() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& helper : helpers_) {
        helper.join();
    }
    helpers_.clear();
}

// Copies each strip's rows out of picture.pixels, starting at firstRowOf × rowBytes. With no
// callback set, finish returns every compressed strip.
TiffStrips CompressPixels(const Picture& picture, int helpers) {
    const StripLayout layout = StripLayout::Of(picture);
    ParallelStripCompressor compressor(layout, helpers);
    for (std::uint32_t strip = 0; strip < layout.stripCount(); ++strip) {
        ParallelStripCompressor::Rows rows = compressor.takeBuffer(strip);
        std::copy_n(picture.pixels.data() + layout.firstRowOf(strip) * layout.rowBytes(),
                    rows.size(), rows.data());
        compressor.submit(strip, std::move(rows));
    }
    return compressor.finish();
}

}  // namespace engine
