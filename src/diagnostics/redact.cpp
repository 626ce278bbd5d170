#include "diagnostics/redact.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "util/text.h"

namespace prv::diagnostics {

namespace {

// Web addresses, for cutting their user information, query or fragment and
// shielding the rest from the path pass. A scheme is the same in any letter
// case ("HTTPS://u:p@host" carries the same password).
constexpr std::string_view k_url_pattern = R"re((?i)https?://[^\s\x22<>]+)re";
// Absolute paths (a drive or a slash, at least one folder) to files with the
// extensions of photos, settings, temporary files, programs and logs.
constexpr std::string_view k_path_pattern =
    R"re((?i)((?:[a-z]:[\\/]|/)(?:[^\\/:\x22<>|\r\n]+[\\/])+[^\\/:\x22<>|\r\n]+?\.(?:jpe?g|png|webp|avif|bmp|tiff?|heic|gif|json|tmp|exe|dll|log|txt)\b))re";
// On Linux the user's name sits in the roots of home folders and removable
// or per-user mounts, whatever file lies below them: such a path is cut
// whole. Folder names may hold blanks (a folder is known by the slash after
// it); the last name ends at the next blank, or at a colon before a blank
// ("<path>: No such file"). Quotes, angle brackets, a bar, tabs and line
// breaks end the path anywhere.
constexpr std::string_view k_home_root_pattern =
    R"re(/(?:home|root|media|mnt|run/user)\b(?:[^/\x22'`<>|\r\n\t]*/)*(?:[^\s\x22'`<>|:]|:(?=\S))*)re";
constexpr std::string_view k_email_pattern = R"re([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})re";
// Secret and public keys of payment and account services start with one of
// these prefixes.
constexpr std::string_view k_key_token_pattern = R"re((?i)\b(?:sk_|pk_|rk_|key_)[a-zA-Z0-9_-]{20,}\b)re";

constexpr std::string_view k_placeholder_start = "__PRAVO_URL_";
constexpr std::string_view k_placeholder_end = "__";

// Bounds on the engine's work per search, so that a long hostile text costs
// milliseconds, not minutes; hitting one redacts the whole field.
constexpr std::uint32_t k_match_limit = 1'000'000;
constexpr std::uint32_t k_depth_limit = 10'000;
constexpr std::uint32_t k_heap_limit_kib = 64 * 1024;

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

Code compile(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Classes, \s and \b are Unicode-aware, as everywhere else in the core.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (code == nullptr) {
        // The patterns are constants: this is a build fault, never a run-time one.
        std::fprintf(stderr, "[pravolin] internal error: a redaction expression does not compile\n");
        std::abort();
    }
    return Code(code);
}

struct Expressions {
    Code url = compile(k_url_pattern);
    Code path = compile(k_path_pattern);
    Code home_root = compile(k_home_root_pattern);
    Code email = compile(k_email_pattern);
    Code key_token = compile(k_key_token_pattern);
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> limits;

    Expressions() : limits(pcre2_match_context_create(nullptr)) {
        if (!limits) {
            std::fprintf(stderr, "[pravolin] internal error: out of memory for the redaction expressions\n");
            std::abort();
        }
        pcre2_set_match_limit(limits.get(), k_match_limit);
        pcre2_set_depth_limit(limits.get(), k_depth_limit);
        pcre2_set_heap_limit(limits.get(), k_heap_limit_kib);
    }
};

const Expressions& expressions() {
    static const Expressions s_expressions;  // thread-safe one-time build
    return s_expressions;
}

// Replaces every match of `code` in `text`, left to right without overlap,
// with what `replacement` answers for the matched text. None when the engine
// stopped at a limit (or failed otherwise).
template <typename Replacement>
std::optional<std::string> replace_all(const pcre2_code* code, const std::string& text, Replacement&& replacement) {
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data) return std::nullopt;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    std::string out;
    std::size_t copied = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const int rc =
            pcre2_match(code, subject, text.size(), start, 0, data.get(), expressions().limits.get());
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) return std::nullopt;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        const std::size_t begin = ovector[0];
        const std::size_t end = ovector[1];
        out.append(text, copied, begin - copied);
        out += replacement(std::string_view(text).substr(begin, end - begin));
        copied = end;
        // None of the expressions matches an empty text; the guard keeps the
        // loop finite regardless.
        start = end > begin ? end : end + 1;
    }
    if (copied == 0) return text;
    out.append(text, copied, std::string::npos);
    return out;
}

std::string placeholder(std::size_t index) {
    return std::string(k_placeholder_start) + std::to_string(index) + std::string(k_placeholder_end);
}

void replace_every(std::string& text, std::string_view what, std::string_view with) {
    std::size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
}

// The address without its user information ("user:password@"): everything
// of the authority (up to the first slash, backslash, "?" or "#" after the
// scheme) before its last "@".
std::string without_user_information(std::string_view url) {
    const std::size_t authority = url.find("://") + 3;
    const std::size_t authority_end = std::min(url.find_first_of("/\\?#", authority), url.size());
    const std::size_t at = url.substr(0, authority_end).rfind('@');
    if (at == std::string_view::npos || at < authority) return std::string(url);
    return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

std::optional<std::string> redact_passes(const std::string& input) {
    const Expressions& ex = expressions();
    // 1. Web addresses lose the user name and password they carry, and their
    // query, or their fragment when they have no query (a fragment before
    // the query is kept up to the "?").
    // 2. What is left of each is shielded, so that its path is not taken for
    // a file's.
    std::vector<std::string> urls;
    auto text = replace_all(ex.url.get(), input, [&urls](std::string_view matched) {
        std::string url = without_user_information(matched);
        std::size_t cut = url.find('?');
        if (cut == std::string::npos) cut = url.find('#');
        urls.push_back(url.substr(0, cut));
        return placeholder(urls.size() - 1);
    });
    if (!text) return std::nullopt;
    // 3. Paths.
    const auto redacted_path = [](std::string_view) { return std::string(k_redacted_path); };
    text = replace_all(ex.path.get(), *text, redacted_path);
    if (!text) return std::nullopt;
    text = replace_all(ex.home_root.get(), *text, redacted_path);
    if (!text) return std::nullopt;
    // 4. Unshield, placeholder by placeholder.
    for (std::size_t i = 0; i < urls.size(); ++i) {
        replace_every(*text, placeholder(i), urls[i]);
    }
    // 5. E-mail addresses, also inside web addresses.
    text = replace_all(ex.email.get(), *text, [](std::string_view) { return std::string(k_redacted_email); });
    if (!text) return std::nullopt;
    // 6. Key-like tokens, also inside web addresses.
    return replace_all(ex.key_token.get(), *text, [](std::string_view) { return std::string(k_redacted_key); });
}

}  // namespace

std::string redact_text(std::string_view text) {
    const std::string input = util::is_valid_utf8(text) ? std::string(text) : util::lossy_utf8(text);
    auto redacted = redact_passes(input);
    return redacted ? std::move(*redacted) : std::string(k_redacted);
}

}  // namespace prv::diagnostics
