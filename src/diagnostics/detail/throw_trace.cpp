// This file must hold no throw expression: it defines the C++ runtime's
// throw entry point, whose declaration the compiler keeps for itself in any
// file that throws.

#include "diagnostics/detail/throw_trace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "runtime/process_flags.h"

namespace prv::diagnostics::detail {

namespace {

constexpr std::size_t k_kept_throws = 16;

struct KeptThrow {
    const void* object = nullptr;
    RawStack stack;
};

struct ThrowLog {
    std::mutex mutex;
    std::array<KeptThrow, k_kept_throws> entries;  // guarded by mutex
    std::size_t next = 0;                          // guarded by mutex
};

std::atomic<bool> g_armed{false};

ThrowLog& throw_log() {
    static ThrowLog* log = new ThrowLog;  // never destroyed: throws may come during exit
    return *log;
}

// A throw from inside the recording (there is none today) must not recurse.
thread_local bool t_recording = false;

void record_throw(const void* object, const RawStack& stack) {
    ThrowLog& log = throw_log();
    std::lock_guard lock(log.mutex);
    log.entries[log.next] = KeptThrow{object, stack};
    log.next = (log.next + 1) % k_kept_throws;
}

using ThrowFunction = void (*)(void*, void*, void (*)(void*));

ThrowFunction runtime_throw() {
    static const ThrowFunction s_next = [] {
        auto* next = reinterpret_cast<ThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
        if (next == nullptr) {
            std::fprintf(stderr, "[pravolin] internal error: the C++ runtime's throw entry point is missing\n");
            std::abort();
        }
        return next;
    }();
    return s_next;
}

// The thrown object of an exception_ptr: libstdc++ keeps exactly that pointer
// as the exception_ptr's only member (a fixed part of its ABI).
const void* thrown_object(const std::exception_ptr& error) {
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const void* object = nullptr;
    std::memcpy(&object, &error, sizeof object);
    return object;
}

}  // namespace

void arm_throw_traces() {
    // The first backtrace loads the unwinder; do it now rather than inside a
    // throw that may be reporting an exhausted heap.
    void* warm_up[1];
    (void)backtrace(warm_up, 1);
    (void)runtime_throw();
    (void)throw_log();
    g_armed.store(true);
}

std::optional<RawStack> current_exception_stack() {
    const std::exception_ptr error = std::current_exception();
    if (!error) return std::nullopt;
    const void* object = thrown_object(error);
    ThrowLog& log = throw_log();
    std::lock_guard lock(log.mutex);
    // Newest first: an address reused by a later exception wins.
    for (std::size_t i = 0; i < k_kept_throws; ++i) {
        const KeptThrow& kept = log.entries[(log.next + k_kept_throws - 1 - i) % k_kept_throws];
        if (kept.object == object && kept.stack.size > 0) return kept.stack;
    }
    return std::nullopt;
}

__attribute__((noinline)) RawStack current_stack(std::size_t skip) {
    void* frames[k_max_stack_frames + 8];
    const int got = backtrace(frames, static_cast<int>(k_max_stack_frames + 8));
    RawStack stack;
    const std::size_t first = 1 + skip;  // this function's own frame
    for (std::size_t i = first; i < static_cast<std::size_t>(got) && stack.size < k_max_stack_frames; ++i) {
        stack.frames[stack.size++] = frames[i];
    }
    return stack;
}

}  // namespace prv::diagnostics::detail

// Every C++ throw in the process passes here (the definition in the program
// takes precedence over the runtime's own); the runtime's entry point then
// does the throwing.
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*)) {
    using namespace prv::diagnostics::detail;
    if (g_armed.load(std::memory_order_relaxed) && !t_recording && prv::runtime::diagnostics_enabled().load()) {
        t_recording = true;
        RawStack stack;
        const int got = backtrace(stack.frames.data(), static_cast<int>(k_max_stack_frames));
        stack.size = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (stack.size > 0) {
            // Frame 0 is this function; the throw site's frame follows.
            std::memmove(stack.frames.data(), stack.frames.data() + 1, (stack.size - 1) * sizeof(void*));
            --stack.size;
        }
        record_throw(object, stack);
        t_recording = false;
    }
    runtime_throw()(object, type, destructor);
    __builtin_unreachable();
}
