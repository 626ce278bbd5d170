#include "runtime/compute_pool.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/threads.h"
#include "util/thread_pool.h"

namespace prv::runtime {
namespace {

// The pool is process-wide and never torn down, so one test walks its whole
// life: absent, built once, kept on a second start.
TEST(ComputePool, BuiltOnceWithBelowNormalWorkers) {
    ASSERT_EQ(compute_pool(), nullptr);

    start_compute_pool(2);
    util::ThreadPool* pool = compute_pool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->size(), 2u);

    std::promise<int> nice;
    auto answered = nice.get_future();
    ASSERT_TRUE(pool->submit([&nice] { nice.set_value(platform::current_thread_nice()); }));
    EXPECT_GE(answered.get(), 5);

    start_compute_pool(4);
    EXPECT_EQ(compute_pool(), pool);
    EXPECT_EQ(compute_pool()->size(), 2u);
}

}  // namespace
}  // namespace prv::runtime
