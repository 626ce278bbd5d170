#pragma once
// A broken internal invariant: print its fixed message and abort.

#include <cstdio>
#include <cstdlib>

namespace prv::runtime::detail {

[[noreturn]] inline void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::abort();
}

}  // namespace prv::runtime::detail
