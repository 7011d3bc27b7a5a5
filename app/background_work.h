#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <functional>
#include <future>
#include <memory>
#include <optional>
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
    // The loop is touched on this thread only, by a call queued to it. The
    // worker queues that call before it hands over the result, so nothing of
    // it reaches the application once this has returned.
    struct Waiting {
        QEventLoop* loop = nullptr;
    };
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> result = promise->get_future();
    QEventLoop loop;
    const auto waiting = std::make_shared<Waiting>(Waiting{&loop});
    StartInBackground([work = std::make_shared<Work>(std::move(work)), promise, waiting] {
        std::exception_ptr failure;
        std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
        try {
            if constexpr (std::is_void_v<Result>) {
                (*work)();
                value = true;
            } else {
                value.emplace((*work)());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [waiting] {
                if (waiting->loop != nullptr) {
                    waiting->loop->quit();
                }
            },
            Qt::QueuedConnection);
        if (failure) {
            promise->set_exception(failure);
        } else if constexpr (std::is_void_v<Result>) {
            promise->set_value();
        } else {
            promise->set_value(std::move(*value));
        }
    });
    loop.exec();
    waiting->loop = nullptr;
    return result.get();
}

}  // namespace app
