#pragma once
// The process-wide compute pool that image work runs on: 1, 2 or 4 threads
// by hardware tier, each below normal priority. Start-up builds it once;
// lower subsystems (the batch drivers) reach it here.
// Thread safety: start_compute_pool is called once, from start-up, before
// other threads read the pool; compute_pool may then be called from any
// thread.

#include <cstddef>

namespace prv::util {
class ThreadPool;
}

namespace prv::runtime {

// Builds the pool with `threads` threads unless it was already built, after
// building the I/O pool from the calling thread (see start_io_pool), so call
// it from a normal-priority thread. When
// the pool cannot be built the process goes on without one (compute_pool
// keeps answering nullptr) and callers fall back to their own thread.
void start_compute_pool(std::size_t threads);

// The pool start_compute_pool built, or nullptr before that or when it could
// not be built. It lives until the process ends.
util::ThreadPool* compute_pool();

}  // namespace prv::runtime
