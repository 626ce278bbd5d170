#include "app/call.h"

#include "util/json.h"
#include "util/text.h"

namespace prv::app {

namespace {
constexpr const char* k_dropped_text = "\"The command ended without an answer\"";
}

Resolver::Resolver(Deliver deliver) : m_deliver(std::move(deliver)) {}

Resolver::~Resolver() {
    if (m_deliver) {
        reject(k_dropped_text);
    }
}

Resolver& Resolver::operator=(Resolver&& other) noexcept {
    if (this != &other) {
        if (m_deliver) {
            reject(k_dropped_text);
        }
        m_deliver = std::move(other.m_deliver);
        other.m_deliver = nullptr;
    }
    return *this;
}

void Resolver::resolve(std::string json_text) {
    if (!m_deliver) {
        return;
    }
    Deliver deliver = std::move(m_deliver);
    m_deliver = nullptr;
    deliver(true, std::move(json_text));
}

void Resolver::reject(std::string json_text) {
    if (!m_deliver) {
        return;
    }
    Deliver deliver = std::move(m_deliver);
    m_deliver = nullptr;
    deliver(false, std::move(json_text));
}

void Resolver::reject_text(std::string_view text) {
    // Error texts may carry a file name that is not UTF-8; the page is given
    // it with U+FFFD in place of the bad bytes instead of a writer failure.
    reject(util::is_valid_utf8(text) ? util::json::quote(text) : util::json::quote(util::lossy_utf8(text)));
}

}  // namespace prv::app
