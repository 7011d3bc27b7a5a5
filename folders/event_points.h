#pragma once

#include <QElapsedTimer>

#include <functional>

namespace app {
class ErrorTrap;
}

namespace folders {

// The points at which long work on the window's thread lets the window
// process its events: the first point, and then the first point once 10 ms
// have passed, however often they come. Asking the event loop at every folder
// or every few hundred names would cost more than the work itself; asking
// less often than every 10 ms leaves the window behind the user's hand.
class EventPoints {
public:
    explicit EventPoints(std::function<bool()> stop = {}) : stop_(std::move(stop)) {}

    // Lets the window process its events when their time has come, as the
    // numbered step of the trap; false once the caller wants no more (the
    // window has closed, or Ctrl-C in the terminal).
    bool pass(app::ErrorTrap& t, int line);
    // The same where a failure goes to the caller's trap.
    bool pass();

private:
    bool due() const;
    bool goOn() const { return !(stop_ && stop_()); }

    std::function<bool()> stop_;
    QElapsedTimer sinceEvents_;
};

}  // namespace folders
