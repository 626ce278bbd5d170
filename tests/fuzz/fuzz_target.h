#pragma once
// The entry every harness here defines, in libFuzzer's form, so that the same
// function runs under libFuzzer (clang builds) and under the replay driver
// that the normal test run uses. A harness answers 0 and reports a broken
// property with fuzz_failure, which stops the process.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace prv::fuzz {

// Prints "fuzz property broken: <what>" and aborts, so that libFuzzer keeps
// the input as a crash and the replay test fails.
[[noreturn]] void fuzz_failure(const char* what);

}  // namespace prv::fuzz
