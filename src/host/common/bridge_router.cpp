/*
 * Picks a call's road by its name and checks the caller before handing the call over; a refusal
 * goes back through the call's own resolver.
 */
#include "host/common/bridge_router.h"

#include "app/dispatcher.h"
#include "host/common/capability.h"

namespace prv::host {

void route_call(app::Call call, std::string_view own_origin, FrameworkServices& services) {
    // Without the empty test, a call with no origin would count as local while own_origin is
    // unset.
    const bool local = !own_origin.empty() && call.origin == own_origin;
    if (is_service_key(call.name)) {
        if (!service_granted(call.name, call.window_label, local)) {
            call.resolver.reject_text(app::not_allowed_text(call.name));
            return;
        }
        services.invoke(std::move(call));
        return;
    }
    if (!app::caller_allowed(call.window_label, call.origin, own_origin)) {
        call.resolver.reject_text(app::not_allowed_text(call.name));
        return;
    }
    app::dispatch(std::move(call));
}

std::string answer_envelope(bool ok, std::string_view json_text) {
    std::string out = ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
    // Empty text becomes null, because a key without a value is not JSON.
    out += json_text.empty() ? std::string_view("null") : json_text;
    out += '}';
    return out;
}

}  // namespace prv::host
