#pragma once

#include <QEventLoop>

#include <exception>
#include <future>
#include <thread>
#include <type_traits>

namespace app {

// Runs the work on a worker thread while this thread keeps processing its
// events, then returns the work's result or rethrows its exception. When the
// application quits meanwhile, the work is still waited for, so it always
// finishes or cleans up after itself before this returns.
template <typename Work>
std::invoke_result_t<Work> RunWhileProcessingEvents(Work work) {
    using Result = std::invoke_result_t<Work>;
    QEventLoop loop;
    std::packaged_task<Result()> task(std::move(work));
    std::future<Result> result = task.get_future();
    std::thread worker([&task, &loop] {
        task();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return result.get();
}

}  // namespace app
