/*
 * Keeps one process-wide emitter behind a mutex. emit_event copies the shared pointer under the
 * lock and calls it after releasing the lock, so an emitter may itself install another without
 * deadlock, and a replaced one stays alive until its running calls return.
 */
#include "runtime/event_hook.h"

#include <memory>
#include <mutex>

namespace prv::runtime {

namespace {

std::mutex g_emitter_mutex;
std::shared_ptr<const EventEmitter> g_emitter;  // guarded by g_emitter_mutex

}  // namespace

void set_event_emitter(EventEmitter emitter) {
    auto installed = emitter ? std::make_shared<const EventEmitter>(std::move(emitter)) : nullptr;
    std::lock_guard lock(g_emitter_mutex);
    g_emitter = std::move(installed);
}

void emit_event(std::string_view name, std::string payload_json) {
    std::shared_ptr<const EventEmitter> emitter;
    {
        std::lock_guard lock(g_emitter_mutex);
        emitter = g_emitter;
    }
    if (!emitter) return;
    try {
        (*emitter)(name, std::move(payload_json));
    } catch (...) {
        // Emission errors are ignored by every caller.
    }
}

}  // namespace prv::runtime
