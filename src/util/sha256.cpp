/*
 * Computes SHA-256 through an OpenSSL digest context that one object owns from construction to
 * destruction. Bytes go in through any number of update calls, and finish closes the context and
 * gives the 32 raw bytes. The sha256_hex functions run that sequence on a temporary object and
 * pass the result to to_hex. An OpenSSL failure ends the process, so callers have no error to
 * handle.
 */
#include "util/sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace prv::util {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
};

namespace {

[[noreturn]] void digest_unavailable() {
    std::fputs("SHA-256 digest unavailable\n", stderr);
    std::abort();
}

}  // namespace

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    m_state->context = EVP_MD_CTX_new();
    if (m_state->context == nullptr || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1) {
        digest_unavailable();
    }
}

// Defined here because unique_ptr can delete State only where the type is complete.
Sha256::~Sha256() { EVP_MD_CTX_free(m_state->context); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // An empty span may carry a null data pointer; skipping it leaves the digest unchanged, as
    // hashing no bytes would.
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(m_state->context, bytes.data(), bytes.size()) != 1) digest_unavailable();
}

void Sha256::update(std::string_view bytes) {
    update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_state->context, digest.data(), &length) != 1 || length != digest.size()) {
        digest_unavailable();
    }
    return digest;
}

// Works for any length, two digits per byte with the high half first: 0xAF gives "af".
std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char k_digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out += k_digits[b >> 4];
        out += k_digits[b & 0x0F];
    }
    return out;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    Sha256 digest;
    digest.update(bytes);
    const auto result = digest.finish();
    return to_hex(result);
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    const auto result = digest.finish();
    return to_hex(result);
}

}  // namespace prv::util
