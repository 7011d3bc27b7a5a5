#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace app {

// Runs the task on one of the threads kept for background work, which are
// started once and reused, so a short task costs no thread start-up.
void StartInBackground(std::function<void()> task);

// Runs the work on a background thread while this thread, the application
// object's, keeps processing its events, then returns the work's result or rethrows its exception. When the
// application quits meanwhile, the work is still waited for, so it always
// finishes or cleans up after itself before this returns.
template <typename Work>
std::invoke_result_t<Work> RunWhileProcessingEvents(Work work) {
    using Result = std::invoke_result_t<Work>;
    if (QCoreApplication::instance() == nullptr) {
        return work();  // no events to process
    }
    // Touched on this thread only; the worker reaches it through a call queued
    // to this thread, which finds it empty once this returned.
    struct Waiting {
        QEventLoop* loop = nullptr;
    };
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    QEventLoop loop;
    const auto waiting = std::make_shared<Waiting>(Waiting{&loop});
    StartInBackground([task, waiting] {
        (*task)();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [waiting] {
                if (waiting->loop != nullptr) {
                    waiting->loop->quit();
                }
            },
            Qt::QueuedConnection);
    });
    loop.exec();
    waiting->loop = nullptr;
    return result.get();
}

}  // namespace app
