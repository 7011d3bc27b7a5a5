#pragma once

#include "engine/picture.h"
#include "platform/machine.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace engine {

// Loads the pictures of the items after the current one on other threads while
// the current one is finished, each into an unnamed file begun for its own
// target, so that every core has work from one item to the next. A picture
// loaded ahead is used only when it is then asked for with the same source and
// target, the source is unchanged since it was read, the target's links lead
// where they led when its file was begun (the same final path on the same file
// system), its file was written without failure, and, where its target was
// refused, neither the file there nor its folder changed since. A load that
// failed for the file itself (damaged, not a JPEG, unreadable) gives that
// failure when it is asked for, and the others go on. Only when the item might
// fare otherwise alone (memory, disk space or file descriptors ran short, the
// disk failed to read, the source changed since it was read, or the picture
// was not used as above) is everything loaded ahead dropped and the item
// loaded again as if it were the only one, so that its report is the one it
// would have had alone.
// Nothing loaded ahead is visible: its file gets its name only when the picture is saved.
//
// A load ahead waits until it is the next one asked for when it would not fit
// beside the others: in memory, what the loads may hold together
// (MostHeldBytesFor), enough for two progressive photos' coefficients side by
// side; on disk, the free space less what the loads under way may still write;
// or when its folder cannot hold a file without a name. The one that is asked
// for next never waits for the disk, and for memory only while others hold
// some. Among the loads that fit, the one asked for next goes first, then the
// one that needs the most memory: those are begun as early as possible, while
// the small ones fill the other cores around them.
class LookAhead {
public:
    // inFlight: how many pictures may be decoded at once. keepExisting: a file
    // at an item's target is left as it is (saving the picture throws error
    // 58) rather than replaced, unless it is a TIFF left unfinished. stopRun:
    // once set, every decode under way is given up, the one being taken
    // included, and nothing is loaded again.
    explicit LookAhead(int inFlight = DefaultInFlight(), bool keepExisting = false,
                       const std::atomic<bool>* stopRun = nullptr);
    // As stop().
    ~LookAhead();
    LookAhead(const LookAhead&) = delete;
    LookAhead& operator=(const LookAhead&) = delete;

    // Every TIFF file is read back once synced and fails unless it is as it
    // was decoded (JpegDecodeOptions::verifyTarget); called before the first
    // load is started.
    void verifyEach() { verify_ = true; }

    // Loads whose pictures' sizes are known, decoding or waiting for room:
    // enough that a large picture a few items ahead is found and begun early.
    int workerCount() const { return 2 * inFlight_ + 1; }
    // One picture a core: a small picture keeps a core busy on its own, a
    // large one also has the strip compressors' helpers.
    static int DefaultInFlight() { return platform::UsableCores(); }

    // How far ahead of the item being taken loads may be started: further than
    // the loads that run at once, so that while one large picture is read the
    // other cores go on with the small ones after it, also while the item
    // being taken waits for a large one begun before it. Each load not yet
    // taken holds its source or its unnamed file open.
    int depth() const { return std::min(kDepthPerLoad * inFlight_, kMostDepth); }
    // How many more loads may be started before the next take.
    int room() const;
    // Starts loading the source for the target after those started before;
    // nothing when exactly that is already waiting to be taken.
    void start(const QString& source, const QString& target);
    // The picture of the source for the target (see above). Throws what
    // decoding the source into the target's file throws, or a stop of the run.
    Picture take(const QString& source, const QString& target);
    // The same without waiting: the picture when its load has already ended
    // well and the source is unchanged, else nothing (and take() then decides).
    std::optional<Picture> takeIfReady(const QString& source, const QString& target);
    // Drops what was not taken and waits until every load has stopped; nothing
    // can be started after it.
    void stop();

    static constexpr int kDepthPerLoad = 16;
    static constexpr int kMostDepth = 256;
    // What the loads may hold together at most: two large progressive photos'
    // coefficients and strips side by side, and the program's peak on photos
    // within 400 MB with its window, libraries and the heap's spare blocks.
    static constexpr std::uint64_t kMostHeldBytes = std::uint64_t{320} << 20;
    // What the loads may hold together in a process that may use usableBytes:
    // kMostHeldBytes, or a quarter of it where that is less, so that in a
    // small control group the pictures are loaded one at a time.
    static std::uint64_t MostHeldBytesFor(std::uint64_t usableBytes) {
        return std::min(kMostHeldBytes, usableBytes / 4);
    }
    // Left free on the disk by loads ahead, for everything else that writes there.
    static constexpr std::uint64_t kDiskReserveBytes = std::uint64_t{64} << 20;

private:
    struct Load;
    using LoadPtr = std::shared_ptr<Load>;

    bool runStopped() const;
    void runWorker();
    void run(const LoadPtr& load);
    // Called on the load's thread once its size is known; waits for room.
    void admit(const LoadPtr& load, std::size_t workingBytes, std::size_t pictureBytes);
    bool fits(const Load& load) const;
    // The load may begin now, leaving aside the others that wait.
    bool mayBegin(const Load& load) const;
    // Another waiting load that may begin now goes before this one.
    bool outranked(const Load& load) const;
    bool fitsOnDisk(const Load& load) const;
    int decoding() const;
    bool isNext(const Load& load) const;
    // The load holds no more memory of its own.
    void release(const LoadPtr& load);
    void finished(const LoadPtr& load, bool succeeded);
    // Drops every load and waits until none is decoding any more, so that
    // nothing they hold is in the way of a load on the caller's thread.
    void dropAllAndWait();

    const int inFlight_;
    const bool keepExisting_;
    bool verify_ = false;
    const std::atomic<bool>* stopRun_;
    // MostHeldBytesFor the memory this process may use.
    const std::uint64_t mostHeldBytes_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;       // a load to pick up, or stopping
    std::condition_variable roomChanged_;  // a load ended, or the next one changed
    std::deque<LoadPtr> queue_;            // started, not yet picked up by a worker
    std::deque<LoadPtr> started_;          // started, not yet taken or dropped, in order
    std::vector<LoadPtr> holding_;         // admitted and decoding
    std::vector<Load*> waiting_;           // their size known, waiting for room
    std::uint64_t nextOrder_ = 0;
    const Load* taking_ = nullptr;  // the one being taken
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace engine
