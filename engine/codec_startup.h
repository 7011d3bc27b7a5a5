#pragma once

namespace engine {

// The codec start-up component: a front end starts it once before its first
// conversion (the window when it loads, the terminal when its run begins) and
// shuts it down once at its end.
class CodecStartup {
public:
    virtual ~CodecStartup() = default;
    // True when the codec is ready for use. May throw platform::RuntimeError.
    virtual bool start() = 0;
    virtual void shutdown() = 0;
};

// Proves that the JPEG decoder and the TIFF encoder work with a tiny round trip
// in memory: a picture compressed to JPEG, decoded, written as TIFF and read back
// must give the decoded pixels exactly.
class LibraryCodecStartup final : public CodecStartup {
public:
    bool start() override;
    void shutdown() override;
    bool isStarted() const { return started_; }

private:
    bool started_ = false;
};

// Sets the heap up for a run of conversions: the memory one file used is kept
// for the next rather than handed back and faulted in again, but very large
// blocks still go back to the system. Once, before any worker thread starts.
void ReusePictureMemoryBetweenFiles();

// The round trip itself; false, never a crash, when either codec misbehaves.
bool CodecRoundTripWorks();

}  // namespace engine
