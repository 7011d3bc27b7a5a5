#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

namespace app {

// Runs the task on one of the threads kept for background work, which are
// started once and reused, so a short task costs no thread start-up.
void StartInBackground(std::function<void()> task);

// Runs the work on a background thread while this thread, the application
// object's, keeps processing its events, then returns the work's result or
// rethrows its exception. When the application quits meanwhile, the work is
// still waited for, so it always finishes or cleans up after itself before
// this returns.
template <typename Work>
std::invoke_result_t<Work> RunWhileProcessingEvents(Work work) {
    using Result = std::invoke_result_t<Work>;
    if (QCoreApplication::instance() == nullptr) {
        return work();  // no events to process
    }
    // The loop is touched on this thread only, by a call queued to it; the
    // worker says when it has queued that call, so that nothing of it runs
    // after this returns, not even while the application object goes away.
    struct Waiting {
        QEventLoop* loop = nullptr;
        std::mutex mutex;
        std::condition_variable changed;
        bool queued = false;
    };
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    QEventLoop loop;
    const auto waiting = std::make_shared<Waiting>();
    waiting->loop = &loop;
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
        {
            const std::lock_guard lock(waiting->mutex);
            waiting->queued = true;
        }
        waiting->changed.notify_all();
    });
    loop.exec();
    waiting->loop = nullptr;
    {
        std::unique_lock lock(waiting->mutex);
        waiting->changed.wait(lock, [&] { return waiting->queued; });
    }
    return result.get();
}

}  // namespace app
