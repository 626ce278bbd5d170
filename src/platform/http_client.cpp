#include "platform/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace prv::platform {

namespace {

// libcurl's global set-up must run once before the first handle; the
// library's own lazy set-up is not safe when two threads race to it.
void ensure_curl_ready() {
    static std::once_flag s_once;
    std::call_once(s_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* handle = nullptr;
    const HttpRequest* request = nullptr;
    std::string body;
    // Set when the write callback ended the transfer on purpose: the status
    // was all that was wanted.
    bool stopped_after_status = false;
    // The status of the line the exchange ended at, when it ended there.
    long status_line = 0;
    bool too_long = false;
};

// The status of a status line ("HTTP/1.1 200 OK", "HTTP/2 204"), or 0 for
// any other header line.
long status_of_line(std::string_view line) {
    if (!line.starts_with("HTTP/")) return 0;
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
    long status = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

// A request that wants no body is answered by its status line alone: the
// exchange ends there, and a server that is slow to send its headers or its
// body (or never sends them) changes nothing. Interim answers (1xx) and the
// redirects a request follows are waited past.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->request->read_body) return bytes;
    const long status = status_of_line(std::string_view(data, bytes));
    if (status == 0 || status < 200) return bytes;
    if (status >= 300 && status <= 399 && transfer->request->max_redirects > 0) return bytes;
    transfer->status_line = status;
    transfer->stopped_after_status = true;
    return 0;  // ends the transfer
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (!transfer->request->read_body || !is_success_status(status)) {
        transfer->stopped_after_status = true;
        return 0;  // ends the transfer; nothing of the body is kept
    }
    if (transfer->body.size() + bytes > transfer->request->max_body_bytes) {
        transfer->too_long = true;
        return 0;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

const char* scheme_list(HttpSchemes schemes) {
    switch (schemes) {
        case HttpSchemes::http_only:
            return "http";
        case HttpSchemes::https_only:
            return "https";
        case HttpSchemes::http_or_https:
            break;
    }
    return "http,https";
}

struct HandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Result<HttpResponse> http_exchange(const HttpRequest& request) {
    ensure_curl_ready();
    const std::string prefix = "Request to " + request.url + " failed: ";
    std::unique_ptr<CURL, HandleDeleter> handle(curl_easy_init());
    if (!handle) {
        return fail(prefix + "the HTTP client could not be created");
    }
    CURL* h = handle.get();

    // Header lines: the caller's, and an empty Expect so that a large body is
    // sent at once instead of after a 100-continue round trip.
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    auto add_header = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown != nullptr) {
            (void)headers.release();
            headers.reset(grown);
        }
        return grown != nullptr;
    };
    for (const std::string& line : request.headers) {
        if (!add_header(line)) return fail(prefix + "out of memory");
    }
    if (request.method == HttpMethod::post && !add_header("Expect:")) return fail(prefix + "out of memory");

    Transfer transfer;
    transfer.handle = h;
    transfer.request = &request;
    char error_text[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, scheme_list(request.schemes));
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme_list(request.schemes));
    if (request.max_redirects > 0) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, request.max_redirects);
    } else {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    }
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Threads of the core must not receive the library's alarm signals.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.stall_timeout.count() > 0) {
        // Less than a byte a second over the whole stall time counts as
        // stalled; there is no limit on the exchange as a whole.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
    } else {
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    }
    if (request.proxy == HttpProxy::never) {
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // A proxy's answer to the tunnel it opens for https is not the server's
    // status, and must not end a request that waits for that status alone.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == HttpMethod::post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    const CURLcode code = curl_easy_perform(h);
    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    if (code == CURLE_WRITE_ERROR && transfer.stopped_after_status) {
        // Ended at the status line, before the library had read it as one.
        if (transfer.status_line != 0) response.status = transfer.status_line;
        return response;
    }
    if (transfer.too_long) {
        return fail(prefix + "the answer is longer than " + std::to_string(request.max_body_bytes) + " bytes");
    }
    if (code != CURLE_OK) {
        return fail(prefix + (error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code))));
    }
    if (is_success_status(response.status) && request.read_body) {
        response.body = std::move(transfer.body);
    }
    return response;
}

}  // namespace prv::platform
