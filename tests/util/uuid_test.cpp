/*
 * Checks the two random text generators by the form of their output, since the values themselves
 * change from call to call.
 */
#include "util/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace prv::util {
namespace {

TEST(Uuid, VersionFourLowerCaseHyphenated) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string id = uuid_v4();
        // Stops the test on a wrong length, because the fixed indexes below would read past a
        // shorter id.
        ASSERT_EQ(id.size(), 36u) << id;
        for (std::size_t k = 0; k < id.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                EXPECT_EQ(id[k], '-') << id;
            } else {
                EXPECT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'a' && id[k] <= 'f')) << id;
            }
        }
        EXPECT_EQ(id[14], '4') << id;
        // The variant digit has the top bits 10, so only 8, 9, a and b can stand here.
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(RandomAlphanumeric, LengthAndAlphabet) {
    const std::string text = random_alphanumeric(200);
    ASSERT_EQ(text.size(), 200u);
    for (const char c : text) {
        EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << c;
    }
}

}  // namespace
}  // namespace prv::util
