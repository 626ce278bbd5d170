#pragma once
// Small helpers the record readers and writers of the model share.
// Internal to model.
// Thread safety: re-entrant.

#include <span>
#include <string>
#include <utility>

#include "util/json.h"
#include "util/result.h"

namespace prv::model::detail {

// Assigns a read value to a field, or passes the error on.
template <typename T, typename R>
Result<void> assign(T& field, R&& result) {
    if (!result) return tl::unexpected<Error>(result.error());
    field = std::move(*result);
    return {};
}

// The record's compact JSON form (through its write_json).
template <typename T>
std::string compact(const T& value) {
    util::json::Writer w;
    write_json(w, value);
    return w.take();
}

// A compact JSON array of the records.
template <typename T>
std::string compact_list(std::span<const T> values) {
    util::json::Writer w;
    w.begin_array();
    for (const auto& v : values) write_json(w, v);
    w.end_array();
    return w.take();
}

}  // namespace prv::model::detail
