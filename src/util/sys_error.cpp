/*
 * Turns an errno value into a message with the number appended, and wraps that text in an Error
 * whose kind is the same number.
 */
#include "util/sys_error.h"

#include <cstring>
#include <string>

namespace prv::util {

namespace {

// strerror_r comes in two flavours; overloads pick whichever this libc has.
[[maybe_unused]] const char* pick_message(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
// This flavour may return a pointer to text outside the buffer, so the returned pointer is used.
[[maybe_unused]] const char* pick_message(const char* result, const char*) { return result; }

}  // namespace

std::string system_error_text(int error_number) {
    char buffer[256] = {};
    const char* message = pick_message(strerror_r(error_number, buffer, sizeof buffer), buffer);
    // The message is copied into a string here, before the local buffer goes away.
    std::string text = message != nullptr && message[0] != '\0' ? message : "Unknown error " + std::to_string(error_number);
    text += " (os error ";
    text += std::to_string(error_number);
    text += ')';
    return text;
}

Error os_error(int error_number) { return Error(system_error_text(error_number), error_number); }

}  // namespace prv::util
