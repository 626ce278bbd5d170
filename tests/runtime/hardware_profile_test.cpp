/*
 * Checks how core count and memory become a tier, and how the tier then selects machine mode,
 * photos in flight, thread counts and PNG optimisation. One test reads the profile of the machine
 * it runs on; the others use fixed values, so their results are the same everywhere. Events are
 * captured through the process-wide emitter, which each test that sets it must clear again. The
 * low-memory pause gets its memory query and its sleep from a probe, so no test really waits.
 */
#include "runtime/hardware_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/event_hook.h"
#include "runtime/io_pool.h"

namespace prv::runtime {
namespace {

constexpr double k_gib = 1073741824.0;

// The cast drops fractions of a byte. Whole values such as 4.0 and 8.0 stay exact, which the
// boundary rows rely on, while 3.99 becomes 4,284,229,877 bytes, just under the 4 GiB limit.
std::uint64_t gib_bytes(double gib) { return static_cast<std::uint64_t>(gib * k_gib); }

// Collects emitted events for as long as it lives. The emitter holds a pointer to this object, so
// the destructor clears it; otherwise a later emit would write into a destroyed vector.
struct RecordedEvents {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> events;

    RecordedEvents() {
        set_event_emitter([this](std::string_view name, std::string payload) {
            std::lock_guard lock(mutex);
            events.emplace_back(std::string(name), std::move(payload));
        });
    }
    ~RecordedEvents() { set_event_emitter(nullptr); }
};

// Two cores, or less than 4 GiB, mean low whatever the other value is. High needs more than 6
// cores and also more than 8 GiB; the rest is mid. The limits differ in kind: exactly 4.0 GiB is
// already mid, but exactly 8.0 GiB is not yet high.
TEST(HardwareProfile, TierClassification) {
    static const struct {
        const char* name;
        std::uint64_t cores;
        double gib;
        HardwareTier tier;
    } cases[] = {
        {"2 cores, 32 GiB", 2, 32.0, HardwareTier::low},
        {"4 cores, exactly 4.0 GiB", 4, 4.0, HardwareTier::mid},
        {"4 cores, 3.99 GiB", 4, 3.99, HardwareTier::low},
        {"8 cores, exactly 8.0 GiB", 8, 8.0, HardwareTier::mid},
        {"8 cores, 8.01 GiB", 8, 8.01, HardwareTier::high},
        {"6 cores, 64 GiB", 6, 64.0, HardwareTier::mid},
        {"7 cores, 16 GiB", 7, 16.0, HardwareTier::high},
        {"7 cores, exactly 8.0 GiB", 7, 8.0, HardwareTier::mid},
        {"3 cores, 4 GiB", 3, 4.0, HardwareTier::mid},
        {"0 cores read as 2", 0, 64.0, HardwareTier::low},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HardwareProfile profile = profile_from_facts({c.cores, gib_bytes(c.gib), false});
        EXPECT_EQ(profile.tier, c.tier);
        // A count of 0 is replaced in the profile itself, so code that later reads cpu_cores sees
        // 2 as well.
        EXPECT_EQ(profile.cpu_cores, c.cores == 0 ? 2u : c.cores);
    }
}

// Mid and high share the "standard" mode, so the mode text alone cannot tell them apart. In each
// tier the photos in flight are twice the compute threads.
TEST(HardwareProfile, ValuesChosenByTier) {
    static const struct {
        HardwareTier tier;
        const char* text;
        const char* mode;
        std::size_t in_flight;
        std::size_t compute_threads;
        bool strong_png;
    } cases[] = {
        {HardwareTier::low, "low", "conservative", 2, 1, false},
        {HardwareTier::mid, "mid", "standard", 4, 2, false},
        {HardwareTier::high, "high", "standard", 8, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tier_text(c.tier), c.text);
        EXPECT_EQ(machine_mode_text(machine_mode(c.tier)), c.mode);
        EXPECT_EQ(photos_in_flight(c.tier), c.in_flight);
        EXPECT_EQ(compute_pool_threads(c.tier), c.compute_threads);
        EXPECT_EQ(strong_png_optimisation(c.tier), c.strong_png);
    }
}

// In the high tier the pool gets half the cores, rounded down and capped at 4: 7 cores give 3, 9
// give 4 and 16 still give 4. The mid row has 6 cores and gets 2, so halving does not apply there.
// The tier is passed in directly, not worked out from the cores.
TEST(HardwareProfile, IoPoolSizePerTier) {
    static const struct {
        const char* name;
        std::uint64_t cores;
        HardwareTier tier;
        std::size_t threads;
    } cases[] = {
        {"low", 2, HardwareTier::low, 1},   {"mid", 6, HardwareTier::mid, 2},
        {"high 7", 7, HardwareTier::high, 3}, {"high 8", 8, HardwareTier::high, 4},
        {"high 16", 16, HardwareTier::high, 4}, {"high 9 rounds down", 9, HardwareTier::high, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(io_pool_thread_count(HardwareProfile{c.cores, 16.0f, c.tier, false}), c.threads);
    }
}

// The text is compared exactly, so key order and number format count. 17,179,869,184 bytes are 16
// GiB and keep their ".0"; 7.9f shows the digits it gains when widened to double; infinity has no
// JSON number and becomes null.
TEST(HardwareProfile, PayloadText) {
    static const struct {
        const char* name;
        HardwareProfile profile;
        const char* payload;
    } cases[] = {
        {"16 GiB machine", profile_from_facts({8, 17'179'869'184ull, true}),
         R"({"avx2":true,"cpu_cores":8,"ram_gb":16.0,"tier":"high"})"},
        {"7.9 widened", HardwareProfile{4, 7.9f, HardwareTier::mid, false},
         R"({"avx2":false,"cpu_cores":4,"ram_gb":7.900000095367432,"tier":"mid"})"},
        {"not finite", HardwareProfile{2, std::numeric_limits<float>::infinity(), HardwareTier::low, false},
         R"({"avx2":false,"cpu_cores":2,"ram_gb":null,"tier":"low"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hardware_profile_payload(c.profile), c.payload);
    }
}

TEST(HardwareProfile, ProcessWideProfileIsComputedOnce) {
    const HardwareProfile& first = hardware_profile();
    // Compares addresses, not values: the second call must return the same object.
    EXPECT_EQ(&first, &hardware_profile());
    EXPECT_GE(first.cpu_cores, 1u);
    EXPECT_GT(first.ram_gb, 0.0f);

    RecordedEvents recorded;
    emit_hardware_profile();
    emit_machine_mode();
    ASSERT_EQ(recorded.events.size(), 2u);
    EXPECT_EQ(recorded.events[0].first, "hardware_profile");
    EXPECT_EQ(recorded.events[0].second, hardware_profile_payload(first));
    EXPECT_EQ(recorded.events[1].first, "machine_mode");
    // The payload is a JSON string, so the quotes belong to it. Which mode is expected depends on
    // the machine running the test.
    EXPECT_EQ(recorded.events[1].second, first.tier == HardwareTier::low ? "\"conservative\"" : "\"standard\"");
}

// The limit is 800 MiB (800 * 1,048,576 = 838,860,800 bytes) and only amounts below it pause. A
// failed query gives no amount and counts as enough memory, so a broken query cannot slow down the
// work.
TEST(LowMemoryPause, ThresholdAndFailedQuery) {
    static const struct {
        const char* name;
        std::optional<std::uint64_t> available;
        bool pauses;
    } cases[] = {
        {"838,860,799 bytes pauses", 838'860'799ull, true},
        {"838,860,800 bytes does not", 838'860'800ull, false},
        {"nothing free pauses", 0ull, true},
        {"plenty free", 8ull << 30, false},
        {"failed query never pauses", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedEvents recorded;
        std::vector<std::chrono::milliseconds> sleeps;
        const LowMemoryProbe probe{[&] { return c.available; },
                                   [&](std::chrono::milliseconds d) { sleeps.push_back(d); }};
        EXPECT_EQ(pause_on_low_memory(probe), c.pauses);
        if (c.pauses) {
            ASSERT_EQ(recorded.events.size(), 1u);
            EXPECT_EQ(recorded.events[0].first, "low_memory_pause");
            EXPECT_EQ(recorded.events[0].second, "null");
            // A pause is a single sleep, not a loop that waits for memory to come back.
            EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500)});
        } else {
            EXPECT_TRUE(recorded.events.empty());
            EXPECT_TRUE(sleeps.empty());
        }
    }
}

// Telling the host is secondary: an exception from the emitter must neither escape nor skip the
// sleep.
TEST(LowMemoryPause, SleepsEvenWhenTheEmitterFails) {
    set_event_emitter([](std::string_view, std::string) { throw std::runtime_error("host gone"); });
    int slept = 0;
    const LowMemoryProbe probe{[] { return std::optional<std::uint64_t>(1); },
                               [&](std::chrono::milliseconds) { ++slept; }};
    EXPECT_TRUE(pause_on_low_memory(probe));
    EXPECT_EQ(slept, 1);
    // Cleared by hand, as no RecordedEvents does it here; the checks above are EXPECTs, so this
    // line is reached even when they fail.
    set_event_emitter(nullptr);
}

}  // namespace
}  // namespace prv::runtime
