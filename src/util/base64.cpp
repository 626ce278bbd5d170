#include "util/base64.h"

#include <array>
#include <string>

namespace prv::util {

namespace {

constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_table() {
    std::array<int, 256> table{};
    for (int& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(k_alphabet[i])] = i;
    return table;
}

constexpr std::array<int, 256> k_values = make_table();

tl::unexpected<Error> invalid_symbol(std::size_t offset, unsigned char byte, bool last) {
    return fail(std::string(last ? "Invalid last symbol " : "Invalid symbol ") + std::to_string(byte) + ", offset " +
                std::to_string(offset) + ".");
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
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
    // Padding may only close the final quantum: find where it begins.
    std::size_t data_end = text.size();
    while (data_end > 0 && text[data_end - 1] == '=' && text.size() - data_end < 2) --data_end;
    for (std::size_t i = 0; i < data_end; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (k_values[byte] < 0) {
            if (byte == '=') return fail("Invalid padding");
            return invalid_symbol(i, byte, false);
        }
    }
    if (text.size() % 4 != 0) {
        if (data_end != text.size()) return fail("Invalid padding");
        return fail("Invalid input length.");
    }
    const std::size_t padding = text.size() - data_end;
    if (padding > 0 && (data_end % 4) + padding != 4) return fail("Invalid padding");

    std::vector<std::uint8_t> out;
    out.reserve(data_end / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_end; ++i) {
        acc = (acc << 6) | static_cast<std::uint32_t>(k_values[static_cast<unsigned char>(text[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // The unused low bits of the last symbol must be zero (canonical form).
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        return invalid_symbol(data_end - 1, static_cast<unsigned char>(text[data_end - 1]), true);
    }
    return out;
}

}  // namespace prv::util
