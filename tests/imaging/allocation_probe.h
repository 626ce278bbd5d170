#pragma once
// Records the largest single operator-new allocation made on the current
// thread while a probe is alive, so tests can show that a decoder refused a
// lying header before allocating pixel memory. The imaging test binary
// replaces the global operator new/delete (malloc-based) to do this.

#include <cstddef>

namespace prv::imaging::testing {

class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    // The largest single allocation seen since the probe was made.
    std::size_t largest() const;
};

}  // namespace prv::imaging::testing
