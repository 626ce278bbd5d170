/*
 * Hands out references to function-local statics, so each flag exists before its first use.
 */
#include "runtime/process_flags.h"

namespace prv::runtime {

std::atomic<bool>& diagnostics_enabled() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::atomic<bool>& cancel_requested() {
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace prv::runtime
