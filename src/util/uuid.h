#pragma once
// Random version-4 UUIDs in lower-case hyphenated form (36 characters).
// Thread safety: re-entrant.

#include <string>

namespace prv::util {

// e.g. "3f2b8c1e-9d4a-4c6e-8f0b-1a2b3c4d5e6f": version nibble 4, variant
// bits 10, from the system's cryptographic random source.
std::string uuid_v4();

// `count` characters drawn at random from A-Z, a-z and 0-9.
std::string random_alphanumeric(std::size_t count);

}  // namespace prv::util
