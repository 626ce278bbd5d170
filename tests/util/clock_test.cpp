/*
 * Pins the text form of a time given as seconds and nanoseconds since the Unix epoch, and the
 * resolution and plausible range of the system clock reading.
 */
#include "util/clock.h"

#include <gtest/gtest.h>

namespace prv::util {
namespace {

TEST(Rfc3339, FractionDigitsOnlyAsNeeded) {
    // The fraction has 0, 3, 6 or 9 digits, the shortest that loses nothing: 120'000'000 ns gives
    // .120, 1'000 gives .000001 and 100 needs all nine. The last row falls on a leap day.
    static const struct {
        std::uint64_t secs;
        std::uint32_t nanos;
        const char* expected;
    } cases[] = {
        {0, 0, "1970-01-01T00:00:00+00:00"},
        {1704164645, 0, "2024-01-02T03:04:05+00:00"},
        {1704164645, 120'000'000, "2024-01-02T03:04:05.120+00:00"},
        {1704164645, 1'000, "2024-01-02T03:04:05.000001+00:00"},
        {1704164645, 123'456'000, "2024-01-02T03:04:05.123456+00:00"},
        {1704164645, 100, "2024-01-02T03:04:05.000000100+00:00"},
        {1709164800, 999'999'900, "2024-02-29T00:00:00.999999900+00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(format_rfc3339(SystemTime{c.secs, c.nanos}), c.expected);
    }
}

TEST(SystemNow, NanosAreMultiplesOfHundred) {
    const SystemTime now = system_now();
    EXPECT_EQ(now.nanos_since_epoch % 100, 0u);
    EXPECT_LT(now.nanos_since_epoch, 1'000'000'000u);
    EXPECT_GT(now.secs_since_epoch, 1'600'000'000u);
}

}  // namespace
}  // namespace prv::util
