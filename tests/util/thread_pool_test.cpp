/*
 * Exercises the pool through its whole life: create from options, submit, then shutdown, which has
 * to finish the queued work before it returns. Results are therefore read after shutdown, except
 * where a promise hands one back earlier.
 */
#include "util/thread_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>

namespace prv::util {
namespace {

TEST(ThreadPool, RunsEveryQueuedTaskBeforeShutdownEnds) {
    for (const std::size_t capacity : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE(capacity);
        ThreadPoolOptions options;
        options.threads = 3;
        options.queue_capacity = capacity;
        auto pool = ThreadPool::create(std::move(options));
        ASSERT_TRUE(pool);
        std::atomic<int> done{0};
        // With a capacity of 2 the queue can fill up, yet no submit may be refused while the pool
        // is open.
        for (int i = 0; i < 100; ++i) ASSERT_TRUE((*pool)->submit([&] { ++done; }));
        (*pool)->shutdown();
        EXPECT_EQ(done.load(), 100);
        EXPECT_FALSE((*pool)->submit([] {}));
    }
}

TEST(ThreadPool, NamesWorkersAndRunsTheStartHookOnEach) {
    ThreadPoolOptions options;
    options.threads = 2;
    options.thread_name = [](std::size_t i) { return "prv-test-" + std::to_string(i); };
    // Declared before the pool so that they outlive it: the hook below refers to both and runs on
    // the worker threads, perhaps at the same time.
    std::mutex mutex;
    std::set<std::size_t> started;
    options.on_start = [&](std::size_t i) {
        std::lock_guard lock(mutex);
        started.insert(i);
    };
    auto pool = ThreadPool::create(std::move(options));
    ASSERT_TRUE(pool);
    std::promise<std::string> name;
    (*pool)->submit([&] {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name.set_value(buffer);
    });
    // Blocks until a worker has run the task; either of the two may take it, so both names are
    // accepted.
    const std::string seen = name.get_future().get();
    EXPECT_TRUE(seen == "prv-test-0" || seen == "prv-test-1") << seen;
    (*pool)->shutdown();
    // Both hooks must have run although only one task was submitted. Reading without the lock
    // relies on shutdown having ended the workers.
    EXPECT_EQ(started, (std::set<std::size_t>{0, 1}));
}

TEST(ThreadPool, ThrowingTaskIsReportedAndTheWorkerGoesOn) {
    ThreadPoolOptions options;
    std::mutex mutex;
    std::vector<std::string> reports;
    options.on_task_exception = [&](std::string_view what) {
        std::lock_guard lock(mutex);
        reports.emplace_back(what);
    };
    auto pool = ThreadPool::create(std::move(options));
    ASSERT_TRUE(pool);
    std::atomic<int> after{0};
    (*pool)->submit([] { throw std::runtime_error("boom"); });
    (*pool)->submit([] { throw 42; });
    (*pool)->submit([&] { ++after; });
    (*pool)->shutdown();
    EXPECT_EQ(after.load(), 1);
    // The thrown int is not a std::exception and has no message, so a fixed text stands in for it.
    EXPECT_EQ(reports, (std::vector<std::string>{"boom", "unknown exception"}));
}

}  // namespace
}  // namespace prv::util
