#pragma once
// The fixed-size worker pool the I/O pool and the compute pool share: a
// fixed set of named workers, a queue (bounded or not), a catch-all around
// each task, and a clean shutdown that runs what was queued and joins the
// workers. (Command tasks can hold a thread for minutes, so the command
// runtime grows its own pool instead.)
// Thread safety: submit and shutdown may be called from any thread; the
// destructor must not run on one of the pool's own workers.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "util/result.h"

namespace prv::util {

struct ThreadPoolOptions {
    std::size_t threads = 1;  // at least 1
    // Waiting tasks beyond this make submit block; 0 means no bound.
    std::size_t queue_capacity = 0;
    // Name of worker `index` (at most 15 bytes are kept); empty: unnamed.
    std::function<std::string(std::size_t index)> thread_name;
    // Runs first on each worker, on that worker (e.g. to lower priority).
    std::function<void(std::size_t index)> on_start;
    // Told about a task that threw; by default a line on standard error.
    std::function<void(std::string_view what)> on_task_exception;
};

class ThreadPool {
public:
    // Starts the workers. Fails with the system's text when a thread cannot
    // be started (the workers already started are stopped again).
    static Result<std::unique_ptr<ThreadPool>> create(ThreadPoolOptions options);

    // Shuts down (see shutdown).
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues a task; blocks while a bounded queue is full. Answers false
    // (and drops the task) once shutdown has begun.
    bool submit(std::function<void()> task);

    // Refuses new tasks, lets the workers finish every queued task, joins
    // them. Idempotent.
    void shutdown();

    std::size_t size() const { return m_workers.size(); }

private:
    explicit ThreadPool(ThreadPoolOptions options);
    void worker_main(std::size_t index);

    ThreadPoolOptions m_options;
    std::mutex m_mutex;
    std::condition_variable m_has_work;   // guarded by m_mutex
    std::condition_variable m_has_room;   // guarded by m_mutex
    std::deque<std::function<void()>> m_queue;  // guarded by m_mutex
    bool m_stopping = false;                     // guarded by m_mutex
    std::vector<std::thread> m_workers;
    std::mutex m_join_mutex;  // serialises shutdown's joins
};

}  // namespace prv::util
