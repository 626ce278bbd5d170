#pragma once
// The stack of each C++ throw, recorded at the throw while error reports are
// switched on, so that a fault caught far from where it arose (at a pool's or
// the dispatcher's fence, or in another thread after an exception_ptr hand-
// over) is reported with the stack of its origin. A handful of recent throws
// is kept, keyed by the thrown object's address.
// Thread safety: every function may be called from any thread.

#include <array>
#include <cstddef>
#include <optional>

namespace prv::diagnostics::detail {

inline constexpr std::size_t k_max_stack_frames = 64;

// Return addresses, innermost first.
struct RawStack {
    std::array<void*, k_max_stack_frames> frames{};
    std::size_t size = 0;
};

// Records throws from now on while runtime::diagnostics_enabled() is true.
void arm_throw_traces();

// The stack recorded when the exception being handled on this thread was
// thrown, if it is still kept. Call it inside a catch handler or a terminate
// handler.
std::optional<RawStack> current_exception_stack();

// The calling thread's stack now, without the `skip` innermost frames
// beyond this function's own.
RawStack current_stack(std::size_t skip);

}  // namespace prv::diagnostics::detail
