/*
 * Checks SHA-256 against published digests, once in a single call and once fed byte by byte, so
 * buffering across updates must not change the result.
 */
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace prv::util {
namespace {

TEST(Sha256, KnownDigests) {
    // The 56-byte input needs a second block: one padding byte and the 8-byte length make 65, over
    // the 64 that fit.
    static const struct {
        const char* name;
        std::string input;
        const char* hex;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sha256_hex(c.input), c.hex);
        Sha256 streamed;
        for (const char ch : c.input) streamed.update(std::string_view(&ch, 1));
        const auto digest = streamed.finish();
        EXPECT_EQ(to_hex(digest), c.hex);
    }
}

}  // namespace
}  // namespace prv::util
