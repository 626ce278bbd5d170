#pragma once
// Processor and memory facts of this machine.
// Thread safety: re-entrant.

#include <cstdint>
#include <optional>
#include <string_view>

namespace prv::platform {

// Logical processors online (sysconf); 0 when the system does not say.
std::uint64_t logical_processor_count();

// Whether the processor supports AVX2 (and the system enables it).
bool cpu_supports_avx2();

struct MemoryStatus {
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
};

// MemTotal and MemAvailable of /proc/meminfo (kB lines) in bytes; nullopt
// when the file cannot be read or either line is missing.
std::optional<MemoryStatus> memory_status();
// The same from the text of a meminfo file.
std::optional<MemoryStatus> parse_meminfo(std::string_view text);

}  // namespace prv::platform
