#pragma once
// A small record and its readers, built the way the model's record readers
// are, shared by the tests of the JSON record reader over parsed trees and
// over strict documents.
// Thread safety: re-entrant.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/json.h"

namespace prv::util::json::testing {

// A field that reads its present value with `read` into `target`.
template <typename Read, typename T>
Field field_into(std::string_view key, Need need, Read read, T& target) {
    return {key, need, [read, &target](const Value& value) -> Result<void> {
                auto r = read(value);
                if (!r) return tl::unexpected(r.error());
                target = std::move(*r);
                return {};
            }};
}

struct Pair {
    std::string name;
    std::uint32_t count = 7;
    std::optional<bool> flag = false;
};

// struct Pair of two fields: a required `name`, an optional `count`.
inline Result<Pair> read_pair(const Value& value) {
    Pair out;
    const Field fields[] = {
        field_into("name", Need::required, read_string, out.name),
        field_into("count", Need::optional, read_u32, out.count),
    };
    if (auto r = read_record(value, {.name = "Pair"}, fields); !r) return tl::unexpected(r.error());
    return out;
}

// struct Pair of three fields: read_pair's and an optional, nullable `flag`.
inline Result<Pair> read_pair_with_flag(const Value& value) {
    Pair out;
    const Field fields[] = {
        field_into("name", Need::required, read_string, out.name),
        field_into("count", Need::optional, read_u32, out.count),
        field_into(
            "flag", Need::optional, [](const Value& v) { return read_optional(v, read_bool); }, out.flag),
    };
    if (auto r = read_record(value, {.name = "Pair"}, fields); !r) return tl::unexpected(r.error());
    return out;
}

}  // namespace prv::util::json::testing
