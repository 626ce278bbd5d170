#pragma once
// Strict standard Base64 (A-Z, a-z, 0-9, "+", "/", "=" padding).
// Thread safety: re-entrant.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace prv::util {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Decodes canonical padded Base64: the length must be a multiple of 4,
// padding only at the end, unused trailing bits zero; no white space.
// Errors, with B a byte's value and N an offset or length in bytes:
// "Invalid symbol B, offset N." (any byte outside the alphabet, "=" where
// padding cannot be), "Invalid input length: N" (one symbol too many: a
// final quantum of one symbol), "Invalid padding" (a final quantum not
// padded to four), "Invalid last symbol B, offset N." (unused bits set).
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace prv::util
