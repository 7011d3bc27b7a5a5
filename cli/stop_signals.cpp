#include "cli/stop_signals.h"

#include <csignal>

namespace cli {

namespace {

// A signal handler can only reach a flag of static storage.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void NoteStopSignal(int number) {
    stopSignal = number;
}

}  // namespace

StopSignals::StopSignals() {
    stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes of the file being converted go on undisturbed.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInterrupt_);
    sigaction(SIGTERM, &action, &previousTerminate_);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previousInterrupt_, nullptr);
    sigaction(SIGTERM, &previousTerminate_, nullptr);
}

int StopSignals::received() const {
    return stopSignal;
}

}  // namespace cli
