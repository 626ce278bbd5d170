/*
 * Runs queued jobs in order of arrival on detached threads, which submit starts and worker_loop
 * ends. One mutex guards the queue and the counters, and workers release it while a job runs or
 * while they wait. Detached threads can't be joined, so the destructor relies on the thread count
 * reaching zero.
 */
#include "app/detail/elastic_pool.h"

#include <cstdio>
#include <exception>
#include <thread>

#include "platform/threads.h"
#include "util/fault_hook.h"

namespace prv::app::detail {

ElasticPool::ElasticPool(std::string name, std::size_t min_threads, std::size_t max_threads,
                         std::chrono::milliseconds idle_timeout)
    : m_name(std::move(name)),
      m_min_threads(min_threads),
      m_max_threads(max_threads < 1 ? 1 : max_threads),
      m_idle_timeout(idle_timeout) {}

// Jobs still queued are run first, because a worker looks at m_stopping only once the queue is
// empty.
ElasticPool::~ElasticPool() {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    m_all_done.wait(lock, [this] { return m_threads == 0; });
}

void ElasticPool::submit(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    // Only count idle threads that are not already promised to earlier jobs.
    if (m_idle >= m_jobs.size()) {
        // The queue already includes the new job: with one idle thread and two queued jobs, 1 >= 2
        // fails and another thread is considered.
        m_wake.notify_one();
        return;
    }
    if (m_threads < m_max_threads) {
        // Counted under the lock before the thread exists, so concurrent submits respect the cap;
        // the catch block undoes it.
        ++m_threads;
        std::size_t index = m_started++;
        try {
            std::thread thread([this, index] {
                platform::set_current_thread_name(m_name + "-" + std::to_string(index));
                worker_loop();
            });
            thread.detach();
        } catch (...) {
            --m_threads;
            if (m_threads == 0) {
                // Nobody could ever run it: hand the failure to the caller.
                m_jobs.pop_back();
                throw;
            }
            // A running thread will take the job in turn.
            m_wake.notify_one();
        }
    } else {
        m_wake.notify_one();
    }
}

void ElasticPool::worker_loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_jobs.empty()) {
            if (m_stopping) {
                break;
            }
            ++m_idle;
            bool woke = m_wake.wait_for(lock, m_idle_timeout, [this] { return !m_jobs.empty() || m_stopping; });
            --m_idle;
            // With a floor of 1 and two idle threads, the first to time out ends and the second
            // keeps waiting.
            if (!woke && m_threads > m_min_threads) {
                break;
            }
            continue;
        }
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        try {
            job();
        } catch (const std::exception& error) {
            util::report_caught_fault(util::FaultSite::pool_task, m_name);
            std::fprintf(stderr, "[pravolin] a background job failed: %s\n", error.what());
        } catch (...) {
            util::report_caught_fault(util::FaultSite::pool_task, m_name);
            std::fprintf(stderr, "[pravolin] a background job failed\n");
        }
        // Destroys the job's captures while unlocked, so a destructor that calls submit can't
        // deadlock on m_mutex.
        job = nullptr;
        lock.lock();
    }
    --m_threads;
    if (m_threads == 0) {
        m_all_done.notify_all();
    }
}

}  // namespace prv::app::detail
