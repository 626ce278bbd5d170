// The updater's transport: one exchange through the platform's HTTP client,
// HTTPS only (redirects included), certificates and host names checked.

#include <string>

#include "host/common/updater.h"
#include "platform/http_client.h"

namespace prv::host {

namespace {

using namespace std::chrono_literals;

class HttpsTransport final : public UpdateTransport {
public:
    explicit HttpsTransport(std::string user_agent) : m_user_agent(std::move(user_agent)) {}

    Result<std::string> fetch(const std::string& url, std::size_t max_bytes) override {
        platform::HttpRequest request;
        request.url = url;
        request.headers = {"User-Agent: " + m_user_agent};
        request.schemes = platform::HttpSchemes::https_only;
        // A package may be large and the line slow: only connecting has a
        // time limit, and a download ends once it has stopped moving.
        request.timeout = 20s;
        request.stall_timeout = 60s;
        request.max_redirects = 5;
        request.max_body_bytes = max_bytes;
        auto answer = platform::http_exchange(request);
        if (!answer) return fail(answer.error());
        if (!platform::is_success_status(answer->status)) {
            return fail("Could not fetch " + url + ": the server answered " + std::to_string(answer->status));
        }
        return std::move(answer->body);
    }

private:
    const std::string m_user_agent;
};

}  // namespace

std::shared_ptr<UpdateTransport> make_https_transport(std::string user_agent) {
    return std::make_shared<HttpsTransport>(std::move(user_agent));
}

}  // namespace prv::host
