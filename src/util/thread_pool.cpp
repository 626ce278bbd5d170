/*
 * Runs queued tasks on a fixed set of threads, taking them oldest first. submit appends under
 * m_mutex and wakes one worker; worker_main pops the front task under the same mutex but runs it
 * unlocked, so tasks can run in parallel. shutdown sets m_stopping, which both waits test: a
 * blocked submit gives up, while a worker leaves only once the queue is empty.
 */
#include "util/thread_pool.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <system_error>

#include "util/fault_hook.h"
#include "util/sys_error.h"

namespace prv::util {

ThreadPool::ThreadPool(ThreadPoolOptions options) : m_options(std::move(options)) {
    if (m_options.threads == 0) m_options.threads = 1;
}

Result<std::unique_ptr<ThreadPool>> ThreadPool::create(ThreadPoolOptions options) {
    std::unique_ptr<ThreadPool> pool(new ThreadPool(std::move(options)));
    pool->m_workers.reserve(pool->m_options.threads);
    for (std::size_t i = 0; i < pool->m_options.threads; ++i) {
        try {
            // The raw pointer stays good when the unique_ptr is moved out, since the pool itself
            // stays on the heap, and the destructor joins the workers before the members go.
            pool->m_workers.emplace_back([raw = pool.get(), i] { raw->worker_main(i); });
            // Named from here so that every name is in place once create returns.
            if (pool->m_options.thread_name) {
                std::string name = pool->m_options.thread_name(i);
                if (name.size() > 15) name.resize(15);  // the kernel's limit
                if (!name.empty()) pthread_setname_np(pool->m_workers.back().native_handle(), name.c_str());
            }
        } catch (const std::system_error& error) {
            pool->shutdown();
            return fail(system_error_text(error.code().value()));
        }
    }
    return pool;
}

ThreadPool::~ThreadPool() { shutdown(); }

bool ThreadPool::submit(std::function<void()> task) {
    std::unique_lock lock(m_mutex);
    if (m_options.queue_capacity > 0) {
        // Running tasks do not count: with a capacity of 2, submit blocks while two tasks wait and
        // resumes once a worker pops one.
        m_has_room.wait(lock, [&] { return m_stopping || m_queue.size() < m_options.queue_capacity; });
    }
    if (m_stopping) return false;
    m_queue.push_back(std::move(task));
    lock.unlock();
    m_has_work.notify_one();
    return true;
}

void ThreadPool::shutdown() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_has_work.notify_all();
    m_has_room.notify_all();
    // Joining happens without m_mutex, which the workers need to drain the queue. A second caller
    // waits here, then finds no thread left to join.
    std::lock_guard join_lock(m_join_mutex);
    for (std::thread& worker : m_workers) {
        if (worker.joinable()) worker.join();
    }
}

void ThreadPool::worker_main(std::size_t index) {
    // A throwing task or hook must never take the worker (and the process) down.
    const auto report = [this](std::string_view what) {
        // A hook that throws itself falls through to the standard error line.
        if (m_options.on_task_exception) {
            try {
                m_options.on_task_exception(what);
                return;
            } catch (...) {
            }
        }
        std::fprintf(stderr, "[pravolin] worker task failed: %.*s\n", static_cast<int>(what.size()), what.data());
    };
    if (m_options.on_start) {
        try {
            m_options.on_start(index);
        } catch (const std::exception& error) {
            report(error.what());
        } catch (...) {
            report("unknown exception");
        }
    }
    for (;;) {
        // Declared inside the loop so that a finished task and its captures are destroyed before
        // the worker waits again.
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_has_work.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) return;  // stopping and drained
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_has_room.notify_one();
        try {
            task();
        } catch (const std::exception& error) {
            report_caught_fault(FaultSite::pool_task, "");
            report(error.what());
        } catch (...) {
            report_caught_fault(FaultSite::pool_task, "");
            report("unknown exception");
        }
    }
}

}  // namespace prv::util
