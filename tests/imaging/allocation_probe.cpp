/*
 * Replaces the global operator new and delete so that an AllocationProbe can record the largest
 * single request made on its thread while it lives. The flag and the maximum belong to the thread,
 * not to the probe, so probes must not be nested: an inner one would clear the outer one's record
 * and end its recording.
 */
#include "allocation_probe.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_probing = false;
thread_local std::size_t t_largest = 0;

void* allocate(std::size_t size) {
    // Noted before the attempt, so a request that then fails counts too.
    if (t_probing && size > t_largest) t_largest = size;
    // A request for zero bytes must still give a usable pointer, while malloc(0) may return null.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Replacements of the plain (not aligned) forms; new and delete stay paired
// on malloc and free, which the address sanitizer checks.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// Does not go through allocate, whose exception would end the program in a noexcept function;
// failure is a null pointer here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (t_probing && size > t_largest) t_largest = size;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (t_probing && size > t_largest) t_largest = size;
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace prv::imaging::testing {

AllocationProbe::AllocationProbe() {
    t_probing = true;
    t_largest = 0;
}

AllocationProbe::~AllocationProbe() { t_probing = false; }

std::size_t AllocationProbe::largest() const { return t_largest; }

}  // namespace prv::imaging::testing
