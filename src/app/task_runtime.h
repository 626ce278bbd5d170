#pragma once
// The async runtime that spawned commands run on: worker threads for command
// tasks and an elastic pool of blocking threads for the jobs those tasks hand
// on (inspecting, scanning, preflights, an export's commit). Both are built
// on first use and live for the rest of the process. A task may hold its
// worker for a long time (a batch, an open dialog): the runtime then starts
// another worker, so other commands still run beside it.
// Thread safety: every function may be called from any thread.

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace prv::app {

// Runs `task` on a runtime worker thread and returns at once; nobody joins
// the task. An exception leaving `task` is caught and reported on standard
// error (command tasks catch their own first so that their call is resolved).
void spawn_task(std::function<void()> task);

// Queues `job` on the blocking pool without waiting.
void submit_blocking(std::function<void()> job);

// Runs `job` on the blocking pool and waits for its result; an exception the
// job throws is rethrown here. Call it from a task, not from the UI thread.
template <typename Job>
auto run_blocking(Job job) -> std::invoke_result_t<Job&> {
    using Value = std::invoke_result_t<Job&>;
    auto promise = std::make_shared<std::promise<Value>>();
    std::future<Value> answer = promise->get_future();
    submit_blocking([promise, job = std::move(job)]() mutable {
        try {
            if constexpr (std::is_void_v<Value>) {
                job();
                promise->set_value();
            } else {
                promise->set_value(job());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return answer.get();
}

}  // namespace prv::app
