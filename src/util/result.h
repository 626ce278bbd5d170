#pragma once
// The error vocabulary of the whole core: a value or an error text.
// Thread safety: plain value types; no shared state.

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace prv {

// An expected failure. `message` is the text the user or the caller sees,
// exactly as documented. `kind` is for callers that branch on the failure
// (for example a save error's kind); 0 means "no particular kind", and each
// subsystem that needs kinds defines its own enum and casts it here.
struct Error {
    std::string message;
    int kind = 0;

    Error() = default;
    explicit Error(std::string text, int error_kind = 0) : message(std::move(text)), kind(error_kind) {}

    template <typename Kind>
        requires std::is_enum_v<Kind>
    Error(Kind error_kind, std::string text) : message(std::move(text)), kind(static_cast<int>(error_kind)) {}

    template <typename Kind>
        requires std::is_enum_v<Kind>
    Kind kind_as() const {
        return static_cast<Kind>(kind);
    }

    friend bool operator==(const Error&, const Error&) = default;
};

template <typename T>
using Result = tl::expected<T, Error>;

// Shorthand for returning a failure: `return fail("text");`.
inline tl::unexpected<Error> fail(std::string message) { return tl::unexpected<Error>(Error(std::move(message))); }

template <typename Kind>
    requires std::is_enum_v<Kind>
tl::unexpected<Error> fail(Kind kind, std::string message) {
    return tl::unexpected<Error>(Error(kind, std::move(message)));
}

inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }

}  // namespace prv
