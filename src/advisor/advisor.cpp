/*
 * Builds the requests to the local model server and turns its answers into plain values or error
 * texts. Every request starts from server_request, which sets the shared limits. Listing and
 * advice then check the exchange, the status and the parsed body in that order, so a body is
 * parsed only after a success status. Advice also probes the server first with check_ollama, and
 * the model's text passes through shorten_advice before it is returned.
 */
#include "advisor/advisor.h"

#include "model/intake.h"
#include "platform/http_client.h"
#include "util/json.h"
#include "util/text.h"

namespace prv::advisor {

namespace {

// Every exchange stays on this machine: plain HTTP to the given address, no
// proxy from the environment (which could carry a photo elsewhere), no
// redirects, a bounded answer.
platform::HttpRequest server_request(const ServerOptions& server, std::string_view path,
                                     std::chrono::milliseconds timeout) {
    platform::HttpRequest request;
    request.url = server.base_url + std::string(path);
    request.timeout = timeout;
    request.schemes = platform::HttpSchemes::http_only;
    request.proxy = platform::HttpProxy::never;
    request.max_body_bytes = server.max_answer_bytes;
    return request;
}

Error unreadable(const Error& reader_error) {
    return Error(std::string(k_unreadable_answer_prefix) + reader_error.message);
}

}  // namespace

bool check_ollama(const ServerOptions& server) {
    platform::HttpRequest request = server_request(server, "/api/tags", server.probe_timeout);
    // Only the status decides the outcome, so the list of models is not read.
    request.read_body = false;
    const auto answer = platform::http_exchange(request);
    return answer && platform::is_success_status(answer->status);
}

Result<std::vector<std::string>> list_models(const ServerOptions& server) {
    auto answer = platform::http_exchange(server_request(server, "/api/tags", server.list_timeout));
    if (!answer) return fail(answer.error());
    if (!platform::is_success_status(answer->status)) return fail(std::string(k_models_failed_text));
    auto models = model::read_models_response_bytes(answer->body);
    if (!models) return fail(unreadable(models.error()));
    std::vector<std::string> names;
    names.reserve(models->models.size());
    for (model::ModelInfo& info : models->models) names.push_back(std::move(info.name));
    return names;
}

Result<std::string> get_moondream_advice(std::string_view image_base64, const ServerOptions& server) {
    // Checked before the probe, so an oversized photo causes no exchange at all.
    if (image_base64.size() > server.max_image_base64_bytes) return fail(std::string(k_image_too_large_text));
    // Being offline is a successful result, so a caller cannot tell it from advice by the error
    // state. The probe has its own time-out: with the defaults a call may wait 2 seconds here and
    // then 30 for the advice.
    if (!check_ollama(server)) return std::string(k_offline_text);

    platform::HttpRequest request = server_request(server, "/api/generate", server.advice_timeout);
    request.method = platform::HttpMethod::post;
    request.headers = {"Content-Type: application/json"};
    request.body = advice_request_body(image_base64);
    auto answer = platform::http_exchange(request);
    if (!answer) return fail(answer.error());
    if (!platform::is_success_status(answer->status)) return fail(std::string(k_advice_failed_text));
    auto advice = model::read_ollama_response_bytes(answer->body);
    if (!advice) return fail(unreadable(advice.error()));
    return shorten_advice(advice->response);
}

std::string advice_request_body(std::string_view image_base64) {
    util::json::Writer body;
    body.begin_object();
    body.field("model", k_model);
    body.field("prompt", k_advice_prompt);
    body.key("images").begin_array().string(image_base64).end_array();
    // With streaming off the server answers with one JSON object, which get_moondream_advice
    // parses as a whole.
    body.field("stream", false);
    body.end_object();
    return body.take();
}

// Counts marks, not real sentences, so a decimal point counts too: "Use WebP at 0.8 quality. It is
// small." is cut to "Use WebP at 0.8 quality." Text with fewer than two marks comes back whole,
// only trimmed.
std::string shorten_advice(std::string_view response) {
    const std::string_view text = util::trim_unicode_white_space(response);
    int sentence_ends = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of multi-byte characters never equal these two.
        if (text[i] == '.' || text[i] == '!') {
            if (++sentence_ends == 2) return std::string(util::trim_unicode_white_space(text.substr(0, i + 1)));
        }
    }
    return std::string(text);
}

}  // namespace prv::advisor
