// What parsing a payload into a tree costs in memory: every allocation made
// while parse_tree runs is counted by the replaced global allocator of this
// executable (kept apart from the other util tests for that reason).

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "util/json.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void count_allocation(void* p) {
    if (!g_counting.load(std::memory_order_relaxed)) return;
    long long live = g_live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                     static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
}

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    count_allocation(p);
    return p;
}

void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    if (g_counting.load(std::memory_order_relaxed)) g_live -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace prv::util::json {
namespace {

// The bytes allocated at the worst moment of one parse, beyond what was
// allocated before it began, and whether it succeeded.
struct Cost {
    long long peak = 0;
    bool parsed = false;
    std::string error;
};

Cost parse_cost(const std::string& text, const TreeLimits& limits) {
    g_live = 0;
    g_peak = 0;
    g_counting = true;
    Cost cost;
    {
        auto tree = parse_tree(text, limits);
        cost.parsed = static_cast<bool>(tree);
        if (!tree) cost.error = tree.error().message;
    }
    g_counting = false;
    cost.peak = g_peak;
    return cost;
}

std::string repeated(std::string_view head, std::string_view item, std::string_view tail, std::size_t bytes) {
    std::string out(head);
    out.reserve(bytes + item.size() + tail.size());
    bool first = true;
    while (out.size() < bytes) {
        if (!first) out += ',';
        first = false;
        out += item;
    }
    out += tail;
    return out;
}

// A hostile body of any shape costs at most its own size plus a fixed amount
// per value allowed; a photo as a data URL costs its own size once.
TEST(JsonParseTreeMemory, BoundedByTheTextAndTheValueCap) {
    const TreeLimits limits{32, 1u << 16};
    const long long per_value = 160;
    const long long fixed = static_cast<long long>(limits.max_values) * per_value + (1 << 20);
    const std::size_t size = 16u << 20;
    std::string photo = R"({"images":[{"data":"data:image/png;base64,)";
    photo.append(size, 'A');
    photo += R"(","filename":"a.png"}],"options":{"quality":80}})";
    const struct {
        const char* name;
        std::string text;
        bool parsed;
    } cases[] = {
        {"zeros", repeated("[", "0", "]", size), false},
        {"empty arrays", repeated("[", "[]", "]", size), false},
        {"short strings", repeated("[", "\"ab\"", "]", size), false},
        {"members", repeated("{", "\"k\":{\"a\":0,\"b\":1}", "}", size), false},
        {"many keys", [&] {
             std::string t = "{";
             for (std::size_t i = 0; t.size() < size; ++i) t += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
             return t + "}";
         }(), false},
        {"escaped text", [&] {
             std::string t = "[\"";
             while (t.size() < size) t += "\\n";
             return t + "\"]";
         }(), true},
        {"photo as a data URL", photo, true},
        {"nesting", std::string(1000, '[') + std::string(1000, ']'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cost cost = parse_cost(c.text, limits);
        EXPECT_EQ(cost.parsed, c.parsed) << cost.error;
        EXPECT_LT(cost.peak, static_cast<long long>(c.text.size()) + fixed) << c.text.size();
    }
}

TEST(JsonParseTreeMemory, RefusalTexts) {
    const struct {
        const char* text;
        TreeLimits limits;
        const char* error;
    } cases[] = {
        {"[0,0,0]", {8, 3}, "too many values at line 1 column 6"},
        {"{\"a\":{\"b\":[]}}", {2, 100}, "recursion limit exceeded at line 1 column 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto tree = parse_tree(c.text, c.limits);
        ASSERT_FALSE(tree);
        EXPECT_EQ(tree.error().message, c.error);
    }
    auto fits = parse_tree("[0,0]", {8, 3});
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), 2u);
}

}  // namespace
}  // namespace prv::util::json
