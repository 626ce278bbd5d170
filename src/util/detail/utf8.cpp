/*
 * Decodes one UTF-8 sequence by letting the lead byte fix the length and the second byte's range,
 * then folding in six bits per continuation byte. The output code point is written only on
 * success.
 */
#include "util/detail/utf8.h"

namespace prv::util::detail {

std::size_t decode_utf8(std::string_view s, std::size_t pos, char32_t& out, std::size_t& bad_length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    bad_length = 1;
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t need = 0;
    // The second byte's range rules out overlong forms, surrogates and
    // values above U+10FFFF before any arithmetic.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // E0 80 would be an overlong form, so the second byte must start at A0; ED A0 would begin
        // a surrogate, so there it stops at 9F.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (pos + i >= s.size()) return 0;
        const unsigned char b = byte(pos + i);
        const unsigned char min = i == 1 ? lo : 0x80;
        const unsigned char max = i == 1 ? hi : 0xBF;
        if (b < min || b > max) return 0;
        cp = (cp << 6) | (b & 0x3F);
        // Counts the bytes accepted so far: E2 82 followed by 41 fails with 2, F0 followed by 80
        // with 1.
        bad_length = i + 1;
    }
    out = cp;
    return need + 1;
}

}  // namespace prv::util::detail
