#pragma once

#include <atomic>

#include <signal.h>

namespace cli {

// While it lives, SIGINT, SIGTERM, SIGHUP (the terminal closed, an SSH
// session dropped) and SIGPIPE (standard error piped to a reader that went
// away with the session) only ask the run to stop, so that the pictures being
// decoded are given up cleanly (the writer never leaves half a file) and the
// summary is printed. A signal the program was started ignoring (a
// background job of a script) stays ignored. The previous handlers come back
// afterwards.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The number of the signal that asked to stop, or 0.
    int received() const;

private:
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
    struct sigaction previousHangUp_ {};
    struct sigaction previousBrokenPipe_ {};
};

// The signal that asked to stop, or 0; what a walk checks to end early.
bool StopRequested();
// Set once a signal asked to stop: the pictures being decoded are given up
// then, leaving nothing of them.
const std::atomic<bool>& StopFlag();

// Ends the process by the signal, as if it had never been caught, so that a
// calling shell script sees the interruption and stops too.
[[noreturn]] void EndBySignal(int number);

}  // namespace cli
