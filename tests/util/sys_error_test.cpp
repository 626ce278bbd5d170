/*
 * Checks that an errno value becomes readable text ending in its number, and that os_error carries
 * the same text.
 */
#include "util/sys_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace prv::util {
namespace {

TEST(SystemErrorText, MessageThenOsErrorNumber) {
    static const struct {
        int error;
        const char* expected;
    } cases[] = {
        {ENOENT, "No such file or directory (os error 2)"},
        {EACCES, "Permission denied (os error 13)"},
        {ENOSPC, "No space left on device (os error 28)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(system_error_text(c.error), c.expected);
        const Error error = os_error(c.error);
        EXPECT_EQ(error.message, c.expected);
        // The raw errno stays available, so a caller can branch on it without parsing the message.
        EXPECT_EQ(error.kind, c.error);
    }
}

}  // namespace
}  // namespace prv::util
