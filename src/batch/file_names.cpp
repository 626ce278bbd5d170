/*
 * Turns the name a photo arrives with into the name of its working copy. The path is reduced to
 * its last component, the stem is cleaned and joined again with its extension, and the result is
 * shortened if needed and then checked against the names already taken. Text is walked as whole
 * UTF-8 characters, so filtering and cutting do not split one. The one state that outlives a call
 * is the caller's taken-names set, which unique_working_name both reads and extends.
 */
#include "batch/file_names.h"

#include <array>
#include <cstdint>
#include <vector>

#include "util/text.h"

namespace prv::batch {

namespace {

// Byte length of the UTF-8 sequence that starts with `lead` (valid input).
std::size_t sequence_length(unsigned char lead) {
    // For example, the lead byte 0xC3 of "é" is below 0xE0, so its sequence has two bytes.
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// The code point of a valid sequence of `length` bytes at `text`.
char32_t code_point(std::string_view text) {
    // Going through unsigned char first stops a byte of 0x80 or more from sign-extending where
    // char is signed.
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
    // The length picks the masks that strip the marker bits: C3 A9 gives (0x03 << 6) | 0x29 =
    // 0xE9, which is "é".
    switch (text.size()) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

// The text as whole characters (each a UTF-8 sequence).
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < text.size();) {
        // The clamp keeps a lead byte near the end from claiming bytes the text does not have. The
        // views point into `text`, which must outlive them.
        const std::size_t length = std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// Tests the decoded code point, because a byte test would misfire: 0x85 is a control as U+0085 but
// also the second byte of "Å" (C3 85).
bool is_control(std::string_view character) {
    const char32_t c = code_point(character);
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_forbidden(std::string_view character) {
    return character.size() == 1 && std::string_view("<>:\"/\\|?*").find(character[0]) != std::string_view::npos;
}

// Compares the whole name, so "con.jpg" matches only once its extension is split off, as
// cleaned_working_name does. The length test comes before upper[3] is read; "COM0" and "COM10" do
// not match.
bool is_reserved_device_name(std::string_view name) {
    static constexpr std::array<std::string_view, 4> k_plain = {"CON", "PRN", "AUX", "NUL"};
    const std::string upper = util::to_ascii_upper(name);
    for (std::string_view reserved : k_plain) {
        if (upper == reserved) return true;
    }
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

// The longest start of `text` of at most `limit` bytes that ends between
// characters.
std::string cut_to_bytes(std::string_view text, std::size_t limit) {
    std::string cut;
    for (std::string_view character : characters(text)) {
        // Stops at the first character that does not fit instead of trying later, shorter ones, so
        // the result is a true prefix: "aéé" with a limit of 3 gives "aé".
        if (cut.size() + character.size() > limit) break;
        cut += character;
    }
    return cut;
}

std::string without_control_characters(std::string_view text) {
    std::string out;
    for (std::string_view character : characters(text)) {
        if (!is_control(character)) out += character;
    }
    return out;
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
    const std::string valid = util::lossy_utf8(name);

    const std::string printable = without_control_characters(valid);
    std::string replaced;
    for (std::string_view character : characters(printable)) {
        replaced += is_forbidden(character) ? std::string_view("_") : character;
    }

    std::string collapsed;
    for (char c : replaced) {
        // Only a repeat of the same character is dropped, so "a<>b", by now "a__b", becomes "a_b",
        // while "a _b" keeps both its space and its underscore.
        if ((c == ' ' || c == '_') && !collapsed.empty() && collapsed.back() == c) continue;
        collapsed += c;
    }

    const auto trimmed_char = [](char c) { return c == ' ' || c == '.' || c == '_'; };
    std::size_t begin = 0;
    std::size_t end = collapsed.size();
    while (begin < end && trimmed_char(collapsed[begin])) ++begin;
    while (end > begin && trimmed_char(collapsed[end - 1])) --end;
    std::string result = collapsed.substr(begin, end - begin);

    // Must follow the trim, which can expose a device name and would strip this underscore again:
    // " con." becomes "con", then "_con".
    if (is_reserved_device_name(result)) result.insert(result.begin(), '_');

    if (result.size() > 255) result = cut_to_bytes(result, 255);
    if (result.empty()) return "image";
    return result;
}

NameParts split_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot does not start an extension, so ".png" is all stem, while "a.tar.gz" splits
    // into "a.tar" and "gz".
    if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::optional<std::string> last_name_component(std::string_view filename) {
    std::string_view last;
    bool found = false;
    std::size_t start = 0;
    // `start` may equal the size, after a trailing separator or for empty input; that yields an
    // empty component, which is skipped.
    while (start <= filename.size()) {
        std::size_t stop = filename.find_first_of("/\\", start);
        if (stop == std::string_view::npos) stop = filename.size();
        const std::string_view component = filename.substr(start, stop - start);
        if (!component.empty() && component != ".") {
            last = component;
            found = true;
        }
        start = stop + 1;
    }
    // Only a final ".." refuses the name: "../a.jpg" still gives "a.jpg".
    if (!found || last == "..") return std::nullopt;
    return std::string(last);
}

// For example, "trip/My  Photo?.JPG" gives the stem "My  Photo?", cleaned to "My Photo", and the
// answer "My Photo.JPG". An extension that is not valid UTF-8 is left out.
std::string cleaned_working_name(std::string_view filename) {
    const std::optional<std::string> component = last_name_component(filename);
    NameParts parts = component ? split_name(*component) : NameParts{};
    // A stem that is not text stands as missing, like no stem at all.
    const bool stem_usable = component && util::is_valid_utf8(parts.stem);
    std::string cleaned = sanitize_file_name(stem_usable ? std::string_view(parts.stem) : std::string_view("image"));
    if (parts.extension && util::is_valid_utf8(*parts.extension)) {
        const std::string extension = without_control_characters(*parts.extension);
        if (!extension.empty()) cleaned += "." + extension;
    }
    return cleaned;
}

std::string fit_working_name(std::string_view name, std::string_view digest) {
    if (name.size() <= k_max_working_name_bytes) return std::string(name);
    const NameParts parts = split_name(name);
    std::string suffix = parts.extension && !parts.extension->empty() ? "." + *parts.extension : "";
    // With the suffix at most 110 of the 220 bytes and the tag at most 9, the subtraction below
    // cannot wrap around. A ".jpg" name leaves 207 bytes for the stem.
    if (suffix.size() > k_max_working_name_bytes / 2) suffix.clear();
    const std::string tag = "~" + std::string(digest.substr(0, 8));
    return cut_to_bytes(parts.stem, k_max_working_name_bytes - tag.size() - suffix.size()) + tag + suffix;
}

std::string unique_working_name(std::string_view cleaned, std::string_view digest, std::set<std::string>& taken) {
    const std::string fitted = fit_working_name(cleaned, digest);
    // insert both tests and reserves the name in one step.
    if (taken.insert(fitted).second) return fitted;
    NameParts parts = split_name(fitted);
    if (parts.stem.empty()) parts.stem = "image";
    const std::string suffix = parts.extension && !parts.extension->empty() ? "." + *parts.extension : "";
    const std::string base = parts.stem + "~" + std::string(digest.substr(0, 8));
    std::string candidate = base + suffix;
    // The name is not fitted again here; the tag and counter grow into the 12 bytes that
    // k_max_working_name_bytes holds back for them.
    for (std::uint64_t n = 1; taken.count(candidate) != 0; ++n) candidate = base + "-" + std::to_string(n) + suffix;
    taken.insert(candidate);
    return candidate;
}

}  // namespace prv::batch
