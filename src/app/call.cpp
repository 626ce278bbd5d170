#include "app/call.h"

#include <nlohmann/json.hpp>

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
    // The string form of a rejection text never needs our float or key-order
    // rules, and nlohmann escapes exactly the characters our writer escapes.
    reject(nlohmann::json(std::string(text)).dump());
}

}  // namespace prv::app
