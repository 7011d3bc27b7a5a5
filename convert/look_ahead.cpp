/*
 * Loads pictures ahead of the caller on a pool of worker threads that share one mutex and two
 * condition variables: queued_ wakes workers when a load is queued, and roomChanged_ wakes loads
 * waiting for memory. start() puts a load both in started_, the order the caller will take them,
 * and in queue_, which workers pop. A worker decodes it, pausing in admit() until the load is next
 * or fits in memory, and finished() records the result. take() drops every started load ahead of
 * the one asked for and waits on its future, falling back to a direct load when there is none or
 * the source changed.
 */
#include "convert/look_ahead.h"

#include "convert/convert_file.h"
#include "convert/save_as_any.h"
#include "platform/codec/jpeg_decoder.h"
#include "platform/codec/jpeg_to_tiff.h"

#include <QScopeGuard>

#include <algorithm>

namespace convert {

namespace {

// Sums the sizes of the picture's TIFF strips held in memory; zero when it holds none.
std::size_t KeptBytesOf(const platform::codec::Picture& picture) {
    std::size_t kept = 0;
    for (const std::vector<std::uint8_t>& strip : picture.tiffStrips.strips) {
        kept += strip.size();
    }
    return kept;
}

}  // namespace

// One load's state, shared by the lists and its worker: the promise and future carry the picture
// or the exception, stop asks the decode to give up, and the byte counts feed fits().
struct LookAhead::Load {
    QString source;
    QString target;
    std::optional<platform::FileVersion> version;  // of the source when started
    std::atomic<bool> stop{false};
    std::promise<platform::codec::Picture> picture;
    std::future<platform::codec::Picture> result = picture.get_future();
    std::size_t workingBytes = 0;
    std::size_t pictureBytes = 0;
    bool done = false;  // its picture or failure is ready
};

// At least one load may decode at once even when zero or less is asked; e.g. inFlight 3 makes 4
// workers.
LookAhead::LookAhead(int inFlight) : inFlight_(std::max(1, inFlight)) {
    try {
        // One worker more than may decode at once: while a load waits for
        // memory, the loads after it that fit go on.
        for (int i = 0; i <= inFlight_; ++i) {
            workers_.emplace_back([this] { runWorker(); });
        }
    } catch (...) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        queued_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
        throw;
    }
}

LookAhead::~LookAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Every started load is told to stop, so that decodes and admit() waits end; workers then
        // see stopping_ and return, leaving the rest of the queue untouched.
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
}

int LookAhead::room() const {
    const std::lock_guard lock(mutex_);
    // Zero or negative once as many loads are waiting as depth() allows.
    return depth() - static_cast<int>(started_.size());
}

void LookAhead::start(const QString& source, const QString& target) {
    {
        const std::lock_guard lock(mutex_);
        // A pair already waiting is not started twice, so startAhead() and convert() may both ask
        // for the same job.
        const bool waiting = std::any_of(started_.begin(), started_.end(), [&](const LoadPtr& l) {
            return l->source == source && l->target == target;
        });
        if (waiting) {
            return;
        }
    }
    auto load = std::make_shared<Load>();
    load->source = source;
    load->target = target;
    // Read before the load is queued, so that take() can tell whether the file changed while it
    // loaded.
    load->version = platform::FileVersionOf(source);
    {
        const std::lock_guard lock(mutex_);
        started_.push_back(load);
        queue_.push_back(load);
    }
    queued_.notify_one();
}

platform::codec::Picture LookAhead::take(const QString& source, const QString& target) {
    LoadPtr found;
    {
        const std::lock_guard lock(mutex_);
        keptBytes_ = 0;  // the caller let go of the picture it took before
        // Loads started before the pair asked for are dropped in order; when the pair is absent,
        // the whole list is emptied.
        while (!started_.empty() && !found) {
            LoadPtr load = std::move(started_.front());
            started_.pop_front();
            if (load->source == source && load->target == target) {
                found = std::move(load);
                // While set, isNext() lets only this load past admit(), whatever memory it needs.
                taking_ = found.get();
            } else {
                drop(load);
            }
        }
    }
    // Dropping loads and clearing keptBytes_ may free room, so waiting admits check again.
    roomChanged_.notify_all();
    if (!found) {
        return LoadBitmapFor(source, kTiffMime, target);
    }
    // However take() leaves, the taken load stops being next and its memory stops counting against
    // the others.
    const auto taken = qScopeGuard([this, &found] {
        const std::lock_guard lock(mutex_);
        taking_ = nullptr;
        std::erase(holding_, found);  // its memory is the caller's now
    });
    platform::codec::Picture picture;
    try {
        // Blocks until the worker sets the promise.
        picture = found->result.get();
    } catch (...) {
        // A failure is the item's own only when the source is still what the
        // load read; a file replaced meanwhile is loaded again.
        if (found->version && platform::FileVersionOf(source) == found->version) {
            throw;
        }
        return LoadBitmapFor(source, kTiffMime, target);
    }
    // A source that had no version, or has changed since the load started, is loaded again rather
    // than trusted.
    if (!found->version || platform::FileVersionOf(source) != found->version) {
        picture = {};  // closes its unfinished file, which has no name yet
        return LoadBitmapFor(source, kTiffMime, target);
    }
    {
        const std::lock_guard lock(mutex_);
        // Its strips in memory count in fits() until the next take().
        keptBytes_ = KeptBytesOf(picture);
    }
    return picture;
}

void LookAhead::runWorker() {
    for (;;) {
        LoadPtr load;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Once stopping_ is set, a worker returns even with loads left in the queue.
            if (stopping_) {
                return;
            }
            load = std::move(queue_.front());
            queue_.pop_front();
        }
        // A load dropped while it was still queued is never decoded.
        if (!load->stop) {
            run(load);
        }
    }
}

void LookAhead::run(const LoadPtr& load) {
    platform::codec::JpegDecodeOptions options;
    // The decoder polls this flag, so drop() and the destructor can end a load in the middle of a
    // decode.
    options.stop = &load->stop;
    // The decoder calls this once it knows the picture's size and before it reads any rows, so the
    // wait for memory happens with only the header read.
    options.admit = [this, &load](const platform::codec::DecodeCost& cost) {
        admit(load, platform::codec::StripDecodeBytes(cost), cost.pixelBytes);
    };
    std::size_t kept = 0;
    try {
        platform::codec::Picture picture =
            LoadBitmapFor(load->source, kTiffMime, load->target, options);
        // Counted before the picture is moved into the promise.
        kept = KeptBytesOf(picture);
        load->picture.set_value(std::move(picture));
    } catch (...) {
        load->picture.set_exception(std::current_exception());
    }
    // Runs after the promise is set in both cases, so loads waiting in admit() learn that memory
    // was freed.
    finished(load, kept);
}

void LookAhead::admit(const LoadPtr& load, std::size_t workingBytes, std::size_t pictureBytes) {
    std::unique_lock lock(mutex_);
    load->workingBytes = workingBytes;
    load->pictureBytes = pictureBytes;
    // Goes on when stopped, when this is the load the caller wants next (so take() never waits on
    // memory), or when fewer than inFlight_ loads decode and its bytes fit.
    roomChanged_.wait(lock, [&] {
        return load->stop || stopping_ || isNext(*load) || (decoding() < inFlight_ && fits(*load));
    });
    holding_.push_back(load);
}

void LookAhead::drop(const LoadPtr& load) {
    load->stop = true;
    // A load still decoding stays held and removes itself in finished(), where it is no longer
    // found in started_.
    if (load->done) {
        std::erase(holding_, load);  // a running one lets go when it ends
    }
}

bool LookAhead::isNext(const Load& load) const {
    // While take() waits on a load, only that load counts as next.
    if (taking_ != nullptr) {
        return taking_ == &load;
    }
    return !started_.empty() && started_.front().get() == &load;
}

int LookAhead::decoding() const {
    // Finished loads that stay held for their strips are not counted as decoding.
    return static_cast<int>(std::count_if(holding_.begin(), holding_.end(),
                                          [](const LoadPtr& load) { return !load->done; }));
}

bool LookAhead::fits(const Load& load) const {
    // Adds the bytes of the last picture taken, this load's working bytes and every held load's,
    // and compares the total with 1.3 times the largest picture among them plus kSpareBytes; e.g.
    // a largest picture of 100,000,000 bytes gives 130,000,000 plus the spare.
    std::size_t held = keptBytes_ + load.workingBytes;
    std::size_t largest = load.pictureBytes;
    for (const LoadPtr& other : holding_) {
        held += other->workingBytes;
        largest = std::max(largest, other->pictureBytes);
    }
    return held <= largest / 10 * 13 + kSpareBytes;
}

void LookAhead::finished(const LoadPtr& load, std::size_t keptBytes) {
    {
        const std::lock_guard lock(mutex_);
        // Strips kept in memory, when its file could not be begun, are held
        // until the picture is taken; a dropped load holds nothing.
        load->workingBytes = keptBytes;
        // A finished load stays held only while it still waits in started_ with strips in memory;
        // its workingBytes then stand for those strips.
        load->done = true;
        const bool waiting = std::find(started_.begin(), started_.end(), load) != started_.end();
        if (keptBytes == 0 || !waiting) {
            std::erase(holding_, load);
        }
    }
    roomChanged_.notify_all();
}

}  // namespace convert
