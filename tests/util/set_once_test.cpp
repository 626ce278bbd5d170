#include "util/set_once.h"

#include <gtest/gtest.h>

#include <string>

namespace prv::util {
namespace {

TEST(SetOnce, KeepsTheFirstValueUntilATestReplacesIt) {
    // Static like the process-wide values it stands for: what it publishes
    // is never freed and stays reachable through it.
    static SetOnce<std::string> value;
    EXPECT_EQ(value.get(), nullptr);

    ASSERT_TRUE(value.set("first"));
    const std::string* first = value.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, "first");

    EXPECT_FALSE(value.set("second"));
    EXPECT_EQ(value.get(), first);

    value.replace_for_testing(std::nullopt);
    EXPECT_EQ(value.get(), nullptr);
    // A reader that still holds the old value may go on reading it.
    EXPECT_EQ(*first, "first");

    ASSERT_TRUE(value.set("again"));
    EXPECT_EQ(*value.get(), "again");
    value.replace_for_testing(std::string("replaced"));
    EXPECT_EQ(*value.get(), "replaced");
}

}  // namespace
}  // namespace prv::util
