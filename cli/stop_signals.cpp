#include "cli/stop_signals.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace cli {

namespace {

// A signal handler can only reach a flag of static storage.
volatile std::sig_atomic_t stopSignal = 0;
// The same for the decoding threads, which libjpeg's progress monitor lets
// leave a picture between its rows of blocks.
std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

extern "C" void NoteStopSignal(int number) {
    stopSignal = number;
    stopFlag.store(true, std::memory_order_relaxed);
}

void CatchUnlessIgnored(int number, struct sigaction& previous) {
    sigaction(number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes of the file being converted go on undisturbed.
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

}  // namespace

StopSignals::StopSignals() {
    stopSignal = 0;
    stopFlag = false;
    CatchUnlessIgnored(SIGINT, previousInterrupt_);
    CatchUnlessIgnored(SIGTERM, previousTerminate_);
    // Under nohup SIGHUP is ignored, and stays so.
    CatchUnlessIgnored(SIGHUP, previousHangUp_);
    CatchUnlessIgnored(SIGPIPE, previousBrokenPipe_);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previousInterrupt_, nullptr);
    sigaction(SIGTERM, &previousTerminate_, nullptr);
    sigaction(SIGHUP, &previousHangUp_, nullptr);
    sigaction(SIGPIPE, &previousBrokenPipe_, nullptr);
}

int StopSignals::received() const {
    return stopSignal;
}

bool StopRequested() {
    return stopSignal != 0;
}

const std::atomic<bool>& StopFlag() {
    return stopFlag;
}

void EndBySignal(int number) {
    std::fflush(nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(number);
    // Only reached if the signal could not end the process.
    ::_exit(128 + number);
}

}  // namespace cli
