// The updater's transport: libcurl, HTTPS only, certificates and host names
// checked (libcurl's defaults, set again so no build option can loosen them).

#include <curl/curl.h>

#include <mutex>
#include <string>

#include "host/common/updater.h"

namespace prv::host {

namespace {

struct Sink {
    std::string body;
    std::size_t max_bytes = 0;
    bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (sink->body.size() + n > sink->max_bytes) {
        sink->too_large = true;
        return 0;  // makes libcurl stop with a write error
    }
    sink->body.append(data, n);
    return n;
}

class HttpsTransport final : public UpdateTransport {
public:
    explicit HttpsTransport(std::string user_agent) : m_user_agent(std::move(user_agent)) {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    Result<std::string> fetch(const std::string& url, std::size_t max_bytes) override {
        CURL* curl = curl_easy_init();
        if (curl == nullptr) return fail("Could not fetch " + url + ": the HTTP client could not start");
        Sink sink;
        sink.max_bytes = max_bytes;
        char error[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
        // A stalled transfer ends; a slow one that keeps moving does not.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, m_user_agent.c_str());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_data);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        const CURLcode rc = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        if (sink.too_large) return fail("Could not fetch " + url + ": the answer is larger than expected");
        if (rc != CURLE_OK) {
            return fail("Could not fetch " + url + ": " + (error[0] != '\0' ? error : curl_easy_strerror(rc)));
        }
        return std::move(sink.body);
    }

private:
    const std::string m_user_agent;
};

}  // namespace

std::shared_ptr<UpdateTransport> make_https_transport(std::string user_agent) {
    return std::make_shared<HttpsTransport>(std::move(user_agent));
}

}  // namespace prv::host
