#pragma once
// Wall-clock time as the core stores it ({secs_since_epoch,
// nanos_since_epoch}, nanoseconds kept to multiples of 100) and its
// RFC 3339 text.
// Thread safety: re-entrant.

#include <compare>
#include <cstdint>
#include <string>

namespace prv::util {

struct SystemTime {
    std::uint64_t secs_since_epoch = 0;
    std::uint32_t nanos_since_epoch = 0;  // 0..999'999'999

    friend auto operator<=>(const SystemTime&, const SystemTime&) = default;
};

// The current time, nanoseconds rounded down to a multiple of 100.
SystemTime system_now();

// UTC RFC 3339 with "+00:00": "2024-01-02T03:04:05+00:00", with 3, 6 or 9
// fraction digits only as many as needed ("…05.120+00:00",
// "…05.000001+00:00", "…05.000000100+00:00").
std::string format_rfc3339(SystemTime time);

}  // namespace prv::util
