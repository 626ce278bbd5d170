/*
 * Ends a run at its first broken property, message first, then SIGABRT.
 */
#include "fuzz/fuzz_target.h"

#include <cstdio>
#include <cstdlib>

namespace prv::fuzz {

void fuzz_failure(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

}  // namespace prv::fuzz
