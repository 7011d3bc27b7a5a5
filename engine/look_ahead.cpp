#include "engine/look_ahead.h"

#include "engine/jpeg_decoder.h"
#include "engine/jpeg_to_tiff.h"
#include "engine/tiff_encoder.h"
#include "platform/file_system.h"
#include "platform/output_file.h"

#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <new>

namespace engine {

namespace {

Picture LoadForTiff(const QString& source, const QString& target,
                    const JpegDecodeOptions& options) {
    return target.isEmpty() ? DecodeJpegFileToTiffStrips(source, options)
                            : DecodeJpegFileToTiffFile(source, target, options);
}

// A picture whose file failed while it was written, which saving it would
// report, and which a new try may mend; a file that was read back and proved
// different fails its item as it is.
bool WriteFailed(const Picture& picture) {
    return picture.tiffFile && picture.tiffFile->failed() && !picture.tiffFile->provedDifferent();
}

// A picture loaded ahead is the one the item would get alone: its source as it
// was read, its file without failure and where the target leads now; or, when
// its target was refused, a target that would still refuse a file.
bool StillHolds(const Picture& picture, const QString& source,
                const std::optional<platform::FileVersion>& version, const QString& target,
                bool keepExisting) {
    return version && platform::FileVersionOf(source) == version && !WriteFailed(picture) &&
           (!picture.tiffFile || picture.tiffFile->leadsWhereItBegan()) &&
           (!picture.tiffTargetRefused ||
            !TiffTargetTakesAFile(target, picture.sourceFile, keepExisting));
}

// A load ahead that failed is tried again alone only when the item might fare
// otherwise: the loads ahead held what it needed (memory, disk space, file
// descriptors, threads), the disk failed to read, or the source is no longer
// the file that was read. Any other error of the program's is the file's own,
// and the item's.
bool MayFareOtherwiseAlone(const std::exception_ptr& failure, const QString& source,
                           const std::optional<platform::FileVersion>& version) {
    if (platform::FileVersionOf(source) != version) {
        return true;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const platform::RuntimeError& error) {
        return platform::IsShortLived(error);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return true;  // a thread or lock the loads ahead held (std::system_error)
    }
}

}  // namespace

struct LookAhead::Load {
    QString source;
    QString target;
    std::optional<platform::FileVersion> version;  // of the source before it was read
    std::optional<platform::OutputRoom> room;      // of the target's folder before it was begun
    std::atomic<bool> stop{false};
    std::promise<Picture> picture;
    std::future<Picture> result = picture.get_future();
    std::size_t workingBytes = 0;
    std::size_t pictureBytes = 0;
    std::uint64_t order = 0;  // in the order started
    bool succeeded = false;   // its picture is ready, its file without failure
};

LookAhead::LookAhead(int inFlight, bool keepExisting, const std::atomic<bool>* stopRun)
    : inFlight_(std::max(1, inFlight)),
      keepExisting_(keepExisting),
      stopRun_(stopRun),
      mostHeldBytes_(MostHeldBytesFor(platform::UsableMemoryBytes())) {
    try {
        // More workers than may decode at once: while loads wait for room,
        // the loads after them that fit go on.
        for (int i = 0; i < workerCount(); ++i) {
            workers_.emplace_back([this] { runWorker(); });
        }
    } catch (...) {
        // Without its threads nothing is loaded ahead: each item is loaded
        // when it is taken.
        stop();
    }
}

LookAhead::~LookAhead() {
    stop();
}

void LookAhead::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const LoadPtr& load : started_) {
            load->stop = true;
        }
        started_.clear();
    }
    queued_.notify_all();
    roomChanged_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
    workers_.clear();
}

bool LookAhead::runStopped() const {
    return stopRun_ != nullptr && stopRun_->load(std::memory_order_relaxed);
}

int LookAhead::room() const {
    const std::lock_guard lock(mutex_);
    return stopping_ ? 0 : depth() - static_cast<int>(started_.size());
}

void LookAhead::start(const QString& source, const QString& target) try {
    const std::lock_guard lock(mutex_);
    const bool waiting = std::any_of(started_.begin(), started_.end(), [&](const LoadPtr& load) {
        return load->source == source && load->target == target;
    });
    if (waiting || stopping_) {
        return;
    }
    auto load = std::make_shared<Load>();
    load->source = source;
    load->target = target;
    load->order = nextOrder_++;
    started_.push_back(load);
    queue_.push_back(std::move(load));
    queued_.notify_one();
} catch (const std::bad_alloc&) {
    // Nothing is loaded ahead; the item is loaded when it is taken.
}

Picture LookAhead::take(const QString& source, const QString& target) {
    LoadPtr found;
    {
        const std::lock_guard lock(mutex_);
        while (!started_.empty() && !found) {
            LoadPtr load = std::move(started_.front());
            started_.pop_front();
            if (load->source == source && load->target == target) {
                found = std::move(load);
                taking_ = found.get();
            } else {
                load->stop = true;
            }
        }
    }
    roomChanged_.notify_all();
    if (found) {
        const auto taken = qScopeGuard([this] {
            {
                const std::lock_guard lock(mutex_);
                taking_ = nullptr;
            }
            roomChanged_.notify_all();
        });
        try {
            Picture picture = found->result.get();
            if (StillHolds(picture, source, found->version, target, keepExisting_)) {
                return picture;
            }
        } catch (...) {
            if (runStopped() ||
                !MayFareOtherwiseAlone(std::current_exception(), source, found->version)) {
                throw;
            }
        }
    }
    dropAllAndWait();
    JpegDecodeOptions options;
    options.keepExistingTarget = keepExisting_;
    options.verifyTarget = verify_;
    options.stopRun = stopRun_;
    return LoadForTiff(source, target, options);
}

std::optional<Picture> LookAhead::takeIfReady(const QString& source, const QString& target) {
    LoadPtr load;
    {
        const std::lock_guard lock(mutex_);
        if (started_.empty() || !started_.front()->succeeded ||
            started_.front()->source != source || started_.front()->target != target) {
            return std::nullopt;
        }
        load = std::move(started_.front());
        started_.pop_front();
    }
    roomChanged_.notify_all();
    Picture picture = load->result.get();
    if (StillHolds(picture, source, load->version, target, keepExisting_)) {
        return picture;
    }
    return std::nullopt;  // not waiting any more: take() loads it again
}

void LookAhead::dropAllAndWait() {
    std::unique_lock lock(mutex_);
    for (const LoadPtr& load : started_) {
        load->stop = true;
    }
    started_.clear();
    roomChanged_.notify_all();
    roomChanged_.wait(lock, [this] { return holding_.empty(); });
}

void LookAhead::runWorker() {
    for (;;) {
        LoadPtr load;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            load = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!load->stop) {
            run(load);
        }
    }
}

void LookAhead::run(const LoadPtr& load) {
    load->version = platform::FileVersionOf(load->source);
    JpegDecodeOptions options;
    options.stop = &load->stop;
    options.stopRun = stopRun_;
    // A target refused for good (a file there that may not be replaced, no
    // permission, a link of another user) is noted and the decode goes on, as
    // it does alone: the picture then gives the refusal when it is saved, or
    // that it is damaged, unless the target or its folder changed before the
    // item's turn. A file that cannot be begun for want of memory,
    // disk space or descriptors fails the load, to be loaded again alone. A
    // folder that cannot hold an unnamed file throws nothing of its own: the
    // file gets a hidden name there, or is refused as it would be alone.
    options.onlyIntoTargetFile = true;
    options.keepExistingTarget = keepExisting_;
    options.verifyTarget = verify_;
    options.admit = [this, &load](const DecodeCost& cost) {
        admit(load, StripDecodeBytes(cost), cost.pixelBytes);
    };
    bool succeeded = false;
    try {
        Picture picture = LoadForTiff(load->source, load->target, options);
        // Its pictures are in the file now: the memory goes to the next load
        // while this one waits for the disk, which the item's turn then does
        // not have to.
        release(load);
        if (picture.tiffFile && !load->stop) {
            picture.tiffFile->complete();
        }
        succeeded = !WriteFailed(picture);
        load->picture.set_value(std::move(picture));
    } catch (...) {
        load->picture.set_exception(std::current_exception());
    }
    finished(load, succeeded);
}

void LookAhead::admit(const LoadPtr& load, std::size_t workingBytes, std::size_t pictureBytes) {
    load->room = platform::OutputRoomFor(load->target);
    std::unique_lock lock(mutex_);
    load->workingBytes = workingBytes;
    load->pictureBytes = pictureBytes;
    waiting_.push_back(load.get());
    auto leftWaiting = qScopeGuard([&] { std::erase(waiting_, load.get()); });
    roomChanged_.wait(
        lock, [&] { return load->stop || stopping_ || (mayBegin(*load) && !outranked(*load)); });
    holding_.push_back(load);
    // Those outranked by this one may begin now beside it, once it has left
    // the waiting ones with the lock.
    roomChanged_.notify_all();
}

bool LookAhead::mayBegin(const Load& load) const {
    // The next one may take the disk as it would alone, but it too waits for
    // memory while loads let in before it still decode.
    if (isNext(load)) {
        return holding_.empty() || fits(load);
    }
    return decoding() < inFlight_ && fits(load) && fitsOnDisk(load);
}

bool LookAhead::outranked(const Load& load) const {
    if (isNext(load)) {
        return false;
    }
    const auto goesBefore = [&](const Load* other) {
        if (isNext(*other)) {
            return true;
        }
        return other->workingBytes != load.workingBytes ? other->workingBytes > load.workingBytes
                                                        : other->order < load.order;
    };
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const Load* other) {
        return other != &load && !other->stop && goesBefore(other) && mayBegin(*other);
    });
}

bool LookAhead::isNext(const Load& load) const {
    if (taking_ != nullptr) {
        return taking_ == &load;
    }
    return !started_.empty() && started_.front().get() == &load;
}

int LookAhead::decoding() const {
    return static_cast<int>(holding_.size());
}

bool LookAhead::fits(const Load& load) const {
    std::uint64_t held = load.workingBytes;
    for (const LoadPtr& other : holding_) {
        held += other->workingBytes;
    }
    return held <= mostHeldBytes_;
}

bool LookAhead::fitsOnDisk(const Load& load) const {
    if (!load.room || !load.room->unnamedFiles) {
        return false;  // its file would have a visible name long before its turn
    }
    // A compressed picture rarely outgrows its decoded size; the loads under
    // way may each still write that much.
    std::uint64_t needed = kDiskReserveBytes + load.pictureBytes;
    for (const LoadPtr& other : holding_) {
        needed += other->pictureBytes;
    }
    return load.room->freeBytes >= needed;
}

void LookAhead::release(const LoadPtr& load) {
    {
        const std::lock_guard lock(mutex_);
        std::erase(holding_, load);
    }
    roomChanged_.notify_all();
}

void LookAhead::finished(const LoadPtr& load, bool succeeded) {
    {
        const std::lock_guard lock(mutex_);
        load->succeeded = succeeded;
        std::erase(holding_, load);
    }
    roomChanged_.notify_all();
}

}  // namespace engine
