#pragma once
// A pool whose threads grow with demand: a job that finds no idle thread
// starts a new one (up to a cap), and threads that stay idle for a while end
// (down to a floor). Used for the async runtime's task workers and for its
// blocking jobs, where a job may hold its thread for minutes (a batch, an
// open dialog) and must never wait behind another such job.
// Thread safety: submit may be called from any thread, a job included.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace prv::app::detail {

class ElasticPool {
public:
    // `min_threads` stay alive once started; at most `max_threads` run at
    // once; `name` prefixes the threads' names ("name-0", ...).
    ElasticPool(std::string name, std::size_t min_threads, std::size_t max_threads,
                std::chrono::milliseconds idle_timeout);
    ElasticPool(const ElasticPool&) = delete;
    ElasticPool& operator=(const ElasticPool&) = delete;
    // Not meant to be destroyed while jobs run; the runtime's pools live for
    // the whole process.
    ~ElasticPool();

    // Queues `job`. Exceptions leaving the job are caught and reported on
    // standard error; they never end a thread.
    void submit(std::function<void()> job);

private:
    void worker_loop();

    const std::string m_name;
    const std::size_t m_min_threads;
    const std::size_t m_max_threads;
    const std::chrono::milliseconds m_idle_timeout;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;  // guarded by m_mutex
    std::size_t m_threads = 0;                 // guarded by m_mutex
    std::size_t m_idle = 0;                    // guarded by m_mutex
    std::size_t m_started = 0;                 // guarded by m_mutex; names threads
    bool m_stopping = false;                   // guarded by m_mutex
    std::condition_variable m_all_done;
};

}  // namespace prv::app::detail
