/*
 * Runs pending window events from long work at most once per 10 ms, then asks the stop test
 * whether the work should go on.
 */
#include "folders/event_points.h"

#include "app/error_report.h"

#include <QCoreApplication>

namespace folders {

namespace {

constexpr qint64 kEventSliceMs = 10;

}  // namespace

bool EventPoints::due() const {
    // A timer never started is invalid, so the first pass is always due.
    return !sinceEvents_.isValid() || sinceEvents_.hasExpired(kEventSliceMs);
}

bool EventPoints::pass(app::ErrorTrap& t, int line) {
    if (due()) {
        t.step(line, [] { QCoreApplication::processEvents(); });
        sinceEvents_.start();
    }
    return goOn();
}

bool EventPoints::pass() {
    if (due()) {
        QCoreApplication::processEvents();
        sinceEvents_.start();
    }
    return goOn();
}

}  // namespace folders
