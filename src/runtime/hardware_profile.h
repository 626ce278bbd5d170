#pragma once
// The machine's hardware profile (logical processors, total memory, AVX2)
// and the tier derived from it, which sizes the pools, limits the photos in
// flight per batch and picks the PNG optimisation strength; plus the
// "hardware_profile", "machine_mode" and "low_memory_pause" events.
// Thread safety: hardware_profile() computes the profile once (concurrent
// first readers wait for the one computation) and is then lock-free; every
// other function is re-entrant.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace prv::runtime {

// Tier, in this order: low (0), mid (1), high (2).
enum class HardwareTier { low = 0, mid = 1, high = 2 };

// "conservative" for tier low, "standard" otherwise.
enum class MachineMode { conservative, standard };

struct HardwareProfile {
    std::uint64_t cpu_cores = 2;  // logical processors; a report of 0 becomes 2
    float ram_gb = 0.0f;          // total memory in bytes times 2^-30, as a 32-bit float
    HardwareTier tier = HardwareTier::low;
    bool avx2 = false;
};

// What the machine reports, before any rule is applied.
struct MachineFacts {
    std::uint64_t logical_processors = 0;
    std::uint64_t total_memory_bytes = 0;
    bool avx2 = false;
};

// "low", "mid", "high".
std::string_view tier_text(HardwareTier tier);
// "conservative", "standard".
std::string_view machine_mode_text(MachineMode mode);
MachineMode machine_mode(HardwareTier tier);

// low when cores < 3 or ram_gb < 4.0; else high when cores >= 7 and
// ram_gb > 8.0; else mid.
HardwareTier classify_tier(std::uint64_t cpu_cores, float ram_gb);

// Applies the rules to reported facts (0 processors read as 2).
HardwareProfile profile_from_facts(const MachineFacts& facts);

// Measures this machine (sysconf, /proc/meminfo, cpuid). Cannot fail:
// unreadable memory counts as 0 bytes.
HardwareProfile compute_hardware_profile();

// The process-wide profile, computed on first use and never refreshed.
const HardwareProfile& hardware_profile();

// Photos in flight per batch: 2, 4, 8 for low, mid, high.
std::size_t photos_in_flight(HardwareTier tier);
// Compute pool threads: 1, 2, 4 for low, mid, high.
std::size_t compute_pool_threads(HardwareTier tier);
// Whether the stronger PNG optimisation level applies (tier high).
bool strong_png_optimisation(HardwareTier tier);

// The "hardware_profile" payload: {"avx2","cpu_cores","ram_gb","tier"} in
// that order, ram_gb widened to 64 bits and written as the shortest decimal
// that reads back (16.0, 7.900000095367432), null when not finite.
std::string hardware_profile_payload(const HardwareProfile& profile);

// Emits "hardware_profile" with the process-wide profile (errors ignored).
void emit_hardware_profile();
// Emits "machine_mode" with "conservative" or "standard" for the process's
// tier, or for `tier` (errors ignored).
void emit_machine_mode();
void emit_machine_mode(HardwareTier tier);

// Available memory at or below this many bytes pauses a photo.
inline constexpr std::uint64_t k_low_memory_threshold = 838'860'799;
inline constexpr std::chrono::milliseconds k_low_memory_pause{500};

// Where pause_on_low_memory gets its facts and how it waits; the defaults
// read /proc/meminfo and sleep the calling thread.
struct LowMemoryProbe {
    std::function<std::optional<std::uint64_t>()> available_memory;  // nullopt: query failed
    std::function<void(std::chrono::milliseconds)> sleep;
};

// The machine's own probe: MemAvailable of /proc/meminfo, and a sleep of the
// calling thread.
const LowMemoryProbe& system_memory_probe();

// Once per photo: when available memory is at or below the threshold, emits
// "low_memory_pause" (payload null, errors ignored) and sleeps 500 ms on the
// calling thread. A failed memory query means no pause. Answers whether it
// paused.
bool pause_on_low_memory();  // with system_memory_probe()
bool pause_on_low_memory(const LowMemoryProbe& probe);

}  // namespace prv::runtime
