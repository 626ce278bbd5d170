/*
 * Builds random identifiers from bytes drawn from OpenSSL, or from std::random_device when
 * RAND_bytes does not report success.
 */
#include "util/uuid.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <random>

#include "util/sha256.h"

namespace prv::util {

namespace {

void random_bytes(std::uint8_t* out, std::size_t count) {
    if (RAND_bytes(out, static_cast<int>(count)) == 1) return;
    // The system source is a fine fallback should OpenSSL's pool be unusable.
    std::random_device device;
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(device());
}

}  // namespace

std::string uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    random_bytes(bytes.data(), bytes.size());
    // The low four bits stay random under a fixed 4: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The low six bits stay random under the top bits 10: 0xFF becomes 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    const std::string hex = to_hex(bytes);
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
           hex.substr(20);
}

std::string random_alphanumeric(std::size_t count) {
    static constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(count);
    // A rejected byte adds nothing and is drawn again. 247 is the last one accepted and gives
    // index 61, the '9'.
    while (out.size() < count) {
        std::uint8_t b = 0;
        random_bytes(&b, 1);
        // 248 = 4 * 62: rejecting the rest keeps the draw uniform.
        if (b < 248) out += k_alphabet[b % 62];
    }
    return out;
}

}  // namespace prv::util
