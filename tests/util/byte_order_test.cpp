/*
 * Checks big-endian and little-endian loads against fixed bytes, then the store and append helpers
 * against the layout they should leave in memory.
 */
#include "util/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace prv::util {
namespace {

TEST(ByteOrder, LoadsBothOrdersWithTheHighBitSet) {
    // 0xFE and 0x80 have their top bit set, so a load that sign-extended a byte before combining
    // would give a wrong value.
    const std::uint8_t bytes[] = {0xFE, 0x01, 0x80, 0x7F};
    static const struct {
        const char* name;
        std::uint32_t got;
        std::uint32_t want;
    } cases[] = {
        {"be16", load_be16(bytes), 0xFE01},
        {"le16", load_le16(bytes), 0x01FE},
        {"be32", load_be32(bytes), 0xFE01807F},
        {"le32", load_le32(bytes), 0x7F8001FE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(ByteOrder, StoresAndAppendsWhatLoadsReadBack) {
    std::uint8_t stored[4] = {};
    store_be32(stored, 0xA1B2C3D4);
    EXPECT_EQ(load_be32(stored), 0xA1B2C3D4u);

    std::vector<std::uint8_t> out;
    append_be32(out, 0xA1B2C3D4);
    append_le(out, 0xA1B2C3D4);
    // The third argument is a byte count: the low three bytes go out as E5 D4 C3, and the top 00
    // is dropped.
    append_le(out, 0x00C3D4E5, 3);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xA1, 0xB2, 0xC3, 0xD4, 0xD4, 0xC3, 0xB2, 0xA1, 0xE5, 0xD4, 0xC3}));
}

}  // namespace
}  // namespace prv::util
