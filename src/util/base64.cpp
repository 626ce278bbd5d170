/*
 * Converts bytes to padded standard Base64 text and back, strictly: whitespace, missing padding
 * and non-zero unused bits are refused with an error, not skipped or repaired. Both directions
 * rest on one alphabet, from which the reverse lookup table is built at compile time. Decoding
 * handles the complete groups of four first and the final group, where padding may appear,
 * separately; any failure drops the bytes decoded so far.
 */
#include "util/base64.h"

#include <array>
#include <string>

namespace prv::util {

namespace {

constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_table() {
    std::array<int, 256> table{};
    // Zero is the value of 'A', so bytes outside the alphabet, "=" included, need the negative
    // mark.
    for (int& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(k_alphabet[i])] = i;
    return table;
}

constexpr std::array<int, 256> k_values = make_table();

// The byte is reported as its decimal number, so "=" reads as 61; the offset counts from 0 in the
// whole text.
tl::unexpected<Error> invalid_symbol(std::size_t offset, unsigned char byte, bool last) {
    return fail(std::string(last ? "Invalid last symbol " : "Invalid symbol ") + std::to_string(byte) + ", offset " +
                std::to_string(offset) + ".");
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Dividing before multiplying rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8
    // characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += k_alphabet[(v >> 18) & 63];
        out += k_alphabet[(v >> 12) & 63];
        out += k_alphabet[(v >> 6) & 63];
        out += k_alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // One byte fills 8 of 12 bits, so the second symbol ends in four zero bits, which the
        // decoder insists on: "M" (77) becomes "TQ==".
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        out += k_alphabet[(v >> 18) & 63];
        out += k_alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += k_alphabet[(v >> 18) & 63];
        out += k_alphabet[(v >> 12) & 63];
        out += k_alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // The checks run in the order that fixes which message a bad input
    // gets: a stray last byte of a length 4n+1 first, then the complete
    // quantums before the last one (where "=" is just another bad symbol),
    // then the final quantum with its padding and unused bits.
    const std::size_t length = text.size();
    const std::size_t rest = length % 4;
    if (rest == 1) {
        // Plain char may be signed; without the cast a byte above 127 could index before the
        // table.
        const auto last = static_cast<unsigned char>(text[length - 1]);
        if (last != '=' && k_values[last] < 0) return invalid_symbol(length - 1, last, false);
    }
    // The last four symbols are held back even when the length is a multiple of four: length 8
    // gives 4, length 6 also gives 4.
    const std::size_t body_end = rest == 0 ? (length >= 4 ? length - 4 : 0) : length - rest;

    std::vector<std::uint8_t> out;
    out.reserve(length / 4 * 3 + 3);
    for (std::size_t i = 0; i < body_end; i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if (k_values[byte] < 0) return invalid_symbol(i + k, byte, false);
            v = (v << 6) | static_cast<std::uint32_t>(k_values[byte]);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }

    std::uint32_t morsels[4] = {0, 0, 0, 0};
    std::size_t count = 0;
    std::size_t padding = 0;
    std::size_t first_padding = 0;
    unsigned char last_symbol = 0;
    for (std::size_t k = 0; body_end + k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[body_end + k]);
        if (byte == '=') {
            // Padding may only follow two or three symbols of the quantum.
            if (k < 2) return invalid_symbol(body_end + k, byte, false);
            if (padding == 0) first_padding = k;
            ++padding;
            continue;
        }
        // A symbol after padding is blamed on the first "=": "TQ=A" reports byte 61 at offset 2.
        if (padding > 0) return invalid_symbol(body_end + first_padding, '=', false);
        if (k_values[byte] < 0) return invalid_symbol(body_end + k, byte, false);
        last_symbol = byte;
        morsels[count++] = static_cast<std::uint32_t>(k_values[byte]);
    }
    if (length > 0 && count < 2) return fail("Invalid input length: " + std::to_string(body_end + count));
    // Unpadded text ends here: "TQ" has count 2 and padding 0. Empty text passes and decodes to no
    // bytes.
    if ((padding + count) % 4 != 0) return fail("Invalid padding");

    // Symbols are packed from the top bit down, so missing ones leave zeros.
    const std::uint32_t bits = (morsels[0] << 26) | (morsels[1] << 20) | (morsels[2] << 14) | (morsels[3] << 8);
    // Two, three or four symbols give 1, 2 or 3 bytes.
    const std::size_t bytes = count * 6 / 8;
    // The unused low bits of the last symbol must be zero (canonical form).
    if (bytes < 4 && (bits & (~std::uint32_t{0} >> (bytes * 8))) != 0) {
        // "TR==" fails here: R is 17, whose lowest bit lies beyond the single decoded byte, so
        // byte 82 at offset 1 is reported.
        return invalid_symbol(body_end + count - 1, last_symbol, true);
    }
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (24 - 8 * i)));
    return out;
}

}  // namespace prv::util
