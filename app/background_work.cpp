#include "app/background_work.h"

#include <QThreadPool>

#include <climits>

namespace app {

namespace {

QThreadPool& BackgroundThreads() {
    static QThreadPool threads;
    // A task never waits in a queue behind another: one started from an
    // event while another runs must not depend on that one ending.
    static const bool unlimited = [] {
        threads.setMaxThreadCount(INT_MAX);
        return true;
    }();
    (void)unlimited;
    return threads;
}

}  // namespace

void StartInBackground(std::function<void()> task) {
    BackgroundThreads().start(std::move(task));
}

}  // namespace app
