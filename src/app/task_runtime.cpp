#include "app/task_runtime.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/detail/elastic_pool.h"

namespace prv::app {

namespace {

using namespace std::chrono_literals;

// Never destroyed: detached workers may still be parked in them while the
// process exits.
detail::ElasticPool& task_pool() {
    static auto* pool = [] {
        std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        return new detail::ElasticPool("prv-task", std::clamp<std::size_t>(cores, 2, 8), 64, 10s);
    }();
    return *pool;
}

detail::ElasticPool& blocking_pool() {
    static auto* pool = new detail::ElasticPool("prv-blocking", 0, 512, 10s);
    return *pool;
}

}  // namespace

void spawn_task(std::function<void()> task) { task_pool().submit(std::move(task)); }

void submit_blocking(std::function<void()> job) { blocking_pool().submit(std::move(job)); }

}  // namespace prv::app
