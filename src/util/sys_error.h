#pragma once
// The system error text the core shows for a failed OS call:
// "<message> (os error N)", e.g. "No such file or directory (os error 2)".
// Thread safety: re-entrant (uses strerror_r).

#include <string>

#include "util/result.h"

namespace prv::util {

// The platform's message for errno value `error_number` followed by
// " (os error N)".
std::string system_error_text(int error_number);

// Error{system_error_text(error_number), error_number}.
Error os_error(int error_number);

}  // namespace prv::util
