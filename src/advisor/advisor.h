#pragma once
// The vision-model advisor: asks the local model server (on this machine
// only, plain HTTP, never through a proxy) whether it runs, which models it
// holds, and what the model "moondream" suggests for compressing one photo.
// Each call opens its own connection and keeps no state between calls.
// Thread safety: every function is re-entrant; calls block until the server
// answers or their time-out ends, so commands run them on the blocking pool.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/source.h"
#include "util/result.h"

namespace prv::advisor {

inline constexpr std::string_view k_model = "moondream";
inline constexpr std::string_view k_advice_prompt =
    "This is a product image. Suggest the best compression format and quality setting for Shopify or Etsy in plain "
    "English, 2 sentences max.";
inline constexpr std::string_view k_offline_text = "AI advisor offline. Start Ollama to get compression tips.";
inline constexpr std::string_view k_advice_failed_text = "Failed to get advice from Moondream";
inline constexpr std::string_view k_models_failed_text = "Failed to fetch models from Ollama";
// The refusal of a photo larger than the in-memory preflight takes.
inline constexpr std::string_view k_image_too_large_text =
    "This photo is too large to send to the AI advisor.";
// The prefix of every refusal of an answer that does not read as expected.
inline constexpr std::string_view k_unreadable_answer_prefix = "The local model server's answer could not be read: ";

// The Base64 length of the largest photo the in-memory preflight takes,
// 279,620,268 characters for 209,715,200 bytes.
inline constexpr std::size_t k_max_image_base64_bytes = 4 * ((imaging::k_max_import_bytes + 2) / 3);

// Where the server is and how long each exchange may take; tests point it at
// a fake server and shorten the waits.
struct ServerOptions {
    std::string base_url = "http://localhost:11434";
    std::chrono::milliseconds probe_timeout{2'000};
    std::chrono::milliseconds list_timeout{5'000};
    std::chrono::milliseconds advice_timeout{30'000};
    // A longer answer fails the exchange.
    std::size_t max_answer_bytes = 1u << 20;
    // A longer `imageBase64` is refused before anything is sent.
    std::size_t max_image_base64_bytes = k_max_image_base64_bytes;
};

// `check_ollama`: true when GET /api/tags answers a success status within the
// probe time-out; any other outcome is false. Never fails.
bool check_ollama(const ServerOptions& server = {});

// `list_models`: the `name` of every element of the `models` of GET
// /api/tags, in the server's order. Fails with the HTTP client's text when
// the exchange fails, k_models_failed_text on a status other than 2xx, and
// k_unreadable_answer_prefix plus the reader's text when the answer is not
// JSON, lacks `models` or an element lacks `name`.
Result<std::vector<std::string>> list_models(const ServerOptions& server = {});

// `get_moondream_advice`: k_image_too_large_text for a photo longer than
// max_image_base64_bytes; k_offline_text (as an answer) when the probe
// fails; otherwise the model's `response` to POST /api/generate, shortened
// by shorten_advice. Fails with the HTTP client's text, k_advice_failed_text
// on a status other than 2xx, or k_unreadable_answer_prefix plus the reader's
// text when the answer lacks `response`.
Result<std::string> get_moondream_advice(std::string_view image_base64, const ServerOptions& server = {});

// The advice request's body: {"model","prompt","images":[image],"stream":false}
// in this order, the image text as received.
std::string advice_request_body(std::string_view image_base64);

// The text trimmed of Unicode white space and cut just after its second full
// stop or exclamation mark (question marks do not count), then trimmed again.
std::string shorten_advice(std::string_view response);

}  // namespace prv::advisor
