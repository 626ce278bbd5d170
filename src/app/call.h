#pragma once
// One command call as a host delivers it to the dispatcher, host-neutral:
// the command name, its payload, the one-shot resolver and who is calling.
// Thread safety: a Call is owned by one thread at a time and moved between
// threads whole; the resolver may be completed from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace prv::app {

// A JSON value (normally an object keyed by argument name) or raw bytes.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Completes a call exactly once. `json_text` is the answer (or rejection)
// already written as compact JSON by our writer. Later completions are
// ignored; a resolver dropped without completing rejects with a fixed text,
// so a page's promise is never left hanging.
class Resolver {
public:
    using Deliver = std::function<void(bool ok, std::string json_text)>;

    Resolver() = default;
    explicit Resolver(Deliver deliver);
    ~Resolver();
    Resolver(Resolver&&) noexcept = default;
    Resolver& operator=(Resolver&&) noexcept;
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    void resolve(std::string json_text);
    void reject(std::string json_text);
    // Rejects with `text` written as a JSON string; bytes that are not
    // UTF-8 become U+FFFD.
    void reject_text(std::string_view text);
    bool done() const { return !m_deliver; }

private:
    Deliver m_deliver;
};

struct Call {
    std::string name;
    Payload payload = nlohmann::json::object();
    Resolver resolver;
    // The calling window's label ("main") and the page's origin, as the host
    // saw them; the dispatcher's access check reads both.
    std::string window_label;
    std::string origin;
};

}  // namespace prv::app
