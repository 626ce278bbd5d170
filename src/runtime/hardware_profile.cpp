/*
 * Sorts the machine into a tier from its core count and memory, and derives the work limits and
 * machine mode from that tier. Facts flow from the platform calls through profile_from_facts into
 * one cached profile, which the emit functions turn into JSON events. Separately,
 * pause_on_low_memory reads the available memory anew on each call and may hold up the calling
 * thread; its probe argument supplies both the reading and the sleep.
 */
#include "runtime/hardware_profile.h"

#include <array>
#include <cmath>
#include <thread>

#include "platform/system_info.h"
#include "runtime/event_hook.h"
#include "util/json.h"

namespace prv::runtime {

std::string_view tier_text(HardwareTier tier) {
    switch (tier) {
        case HardwareTier::low: return "low";
        case HardwareTier::mid: return "mid";
        case HardwareTier::high: return "high";
    }
    return "low";
}

std::string_view machine_mode_text(MachineMode mode) {
    return mode == MachineMode::conservative ? "conservative" : "standard";
}

MachineMode machine_mode(HardwareTier tier) {
    return tier == HardwareTier::low ? MachineMode::conservative : MachineMode::standard;
}

// The low test comes first, so 2 cores with 64 GB are still low. High needs more than 8 GB: 8
// cores with exactly 8.0 are mid.
HardwareTier classify_tier(std::uint64_t cpu_cores, float ram_gb) {
    if (cpu_cores < 3 || ram_gb < 4.0f) return HardwareTier::low;
    if (cpu_cores >= 7 && ram_gb > 8.0f) return HardwareTier::high;
    return HardwareTier::mid;
}

HardwareProfile profile_from_facts(const MachineFacts& facts) {
    HardwareProfile profile;
    // A count of 0 means the system did not say; the 2 assumed instead makes the tier low whatever
    // the memory.
    profile.cpu_cores = facts.logical_processors == 0 ? 2 : facts.logical_processors;
    // Converted to 32 bits first, then scaled: the documented order.
    profile.ram_gb = static_cast<float>(facts.total_memory_bytes) * 0x1p-30f;
    profile.tier = classify_tier(profile.cpu_cores, profile.ram_gb);
    profile.avx2 = facts.avx2;
    return profile;
}

HardwareProfile compute_hardware_profile() {
    MachineFacts facts;
    facts.logical_processors = platform::logical_processor_count();
    // When the memory cannot be read, the total keeps its initial value and the profile is still
    // built.
    if (const auto memory = platform::memory_status()) facts.total_memory_bytes = memory->total_bytes;
    facts.avx2 = platform::cpu_supports_avx2();
    return profile_from_facts(facts);
}

const HardwareProfile& hardware_profile() {
    // Measured on the first call and kept until the process ends; the language makes concurrent
    // first calls wait for that one initialisation.
    static const HardwareProfile profile = compute_hardware_profile();
    return profile;
}

std::size_t photos_in_flight(HardwareTier tier) {
    static constexpr std::array<std::size_t, 3> k_in_flight = {2, 4, 8};
    // The tier's numeric value is the index, so the table must follow the order of HardwareTier; a
    // tier added there needs an entry here and in compute_pool_threads.
    return k_in_flight[static_cast<std::size_t>(tier)];
}

std::size_t compute_pool_threads(HardwareTier tier) {
    static constexpr std::array<std::size_t, 3> k_threads = {1, 2, 4};
    return k_threads[static_cast<std::size_t>(tier)];
}

bool strong_png_optimisation(HardwareTier tier) { return tier == HardwareTier::high; }

std::string hardware_profile_payload(const HardwareProfile& profile) {
    // A generic object: written with sorted keys, which is the documented
    // order, and the 64-bit number rule for ram_gb.
    util::json::Tree payload = util::json::Tree::object();
    payload["avx2"] = profile.avx2;
    payload["cpu_cores"] = profile.cpu_cores;
    const double ram = static_cast<double>(profile.ram_gb);
    // JSON has no form for infinity or NaN, so such a value is sent as null.
    payload["ram_gb"] = std::isfinite(ram) ? util::json::Tree(ram) : util::json::Tree(nullptr);
    payload["tier"] = std::string(tier_text(profile.tier));
    return util::json::to_compact(payload);
}

void emit_hardware_profile() { emit_event("hardware_profile", hardware_profile_payload(hardware_profile())); }

void emit_machine_mode() { emit_machine_mode(hardware_profile().tier); }

void emit_machine_mode(HardwareTier tier) {
    const std::string text(machine_mode_text(machine_mode(tier)));
    // The payload has to be JSON in its own right, so the text goes out with its quotation marks.
    emit_event("machine_mode", util::json::quote(text));
}

const LowMemoryProbe& system_memory_probe() {
    static const LowMemoryProbe probe{
        [] () -> std::optional<std::uint64_t> {
            const auto status = platform::memory_status();
            if (!status) return std::nullopt;
            return status->available_bytes;
        },
        [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
    };
    return probe;
}

bool pause_on_low_memory() { return pause_on_low_memory(system_memory_probe()); }

bool pause_on_low_memory(const LowMemoryProbe& probe) {
    // A probe without a reading function is treated like a failed reading: memory is unknown, and
    // unknown never pauses.
    const std::optional<std::uint64_t> available = probe.available_memory ? probe.available_memory() : std::nullopt;
    // Exactly the threshold already counts as low.
    if (!available || *available > k_low_memory_threshold) return false;
    // Sent before the sleep, so the event is out while the thread is held up.
    emit_event("low_memory_pause", "null");
    if (probe.sleep) probe.sleep(k_low_memory_pause);
    // Memory is not read again after the sleep: true means that one pause was taken, not that
    // memory has recovered.
    return true;
}

}  // namespace prv::runtime
