/*
 * Reads the wall clock into a SystemTime and renders such a value as UTC text, choosing the
 * fraction's width from its trailing zeros.
 */
#include "util/clock.h"

#include <time.h>

#include <cstdio>

namespace prv::util {

SystemTime system_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    SystemTime time;
    // A clock set before 1970 gives 0 seconds, since a negative value would wrap to a huge
    // unsigned one.
    time.secs_since_epoch = now.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(now.tv_sec);
    // Integer division drops the last two digits: 123'456'789 becomes 123'456'700.
    time.nanos_since_epoch = static_cast<std::uint32_t>(now.tv_nsec) / 100 * 100;
    return time;
}

std::string format_rfc3339(SystemTime time) {
    const auto seconds = static_cast<time_t>(time.secs_since_epoch);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char head[64];
    std::snprintf(head, sizeof head, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string out = head;
    const std::uint32_t nanos = time.nanos_since_epoch;
    char fraction[16];
    // The coarsest unit that divides evenly wins: 120'000'000 gives ".120", 1'000 gives ".000001",
    // 100 gives ".000000100".
    if (nanos == 0) {
        fraction[0] = '\0';
    } else if (nanos % 1'000'000 == 0) {
        std::snprintf(fraction, sizeof fraction, ".%03u", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
        std::snprintf(fraction, sizeof fraction, ".%06u", nanos / 1'000);
    } else {
        std::snprintf(fraction, sizeof fraction, ".%09u", nanos);
    }
    out += fraction;
    out += "+00:00";
    return out;
}

}  // namespace prv::util
