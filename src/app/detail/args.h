#pragma once
// Reading a command's arguments from its payload by key, with the refusal
// texts every command shares:
//   invalid args `<key>` for command `<cmd>`: <detail>
// where the detail is "command <cmd> missing required key <key>", "command
// <cmd> expected a value for key <key> but the IPC call used a bytes
// payload", "the path holds a NUL character, which no path can hold", or
// the value reader's own message.
// Thread safety: an ArgReader reads a payload owned by one thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/call.h"
#include "util/json.h"
#include "util/result.h"

namespace prv::app::detail {

class ArgReader {
    template <typename Reader>
    using ReadResult = std::invoke_result_t<Reader&, const util::json::Value&>;

public:
    // Keeps references to both; they must outlive the reader.
    ArgReader(std::string_view command, const Payload& payload) : m_command(command), m_payload(payload) {}

    // A required argument: a bytes payload or a missing key is refused; any
    // value (null included) goes to the reader.
    // `reader` is a callable (const util::json::Value&) -> Result<T> whose
    // error message is the detail.
    template <typename Reader>
    auto required(std::string_view key, Reader&& reader) const -> ReadResult<Reader> {
        auto value = find(key, /*optional=*/false);
        if (!value) {
            return tl::unexpected(value.error());
        }
        return wrap(key, reader(util::json::Value(**value)));
    }

    // An optional argument: a missing key or null is absent.
    template <typename Reader>
    auto optional(std::string_view key, Reader&& reader) const
        -> Result<std::optional<typename ReadResult<Reader>::value_type>> {
        using T = typename ReadResult<Reader>::value_type;
        auto value = find(key, /*optional=*/true);
        if (!value) {
            return tl::unexpected(value.error());
        }
        if (*value == nullptr || (*value)->is_null()) {
            return std::optional<T>();
        }
        auto read = wrap(key, reader(util::json::Value(**value)));
        if (!read) {
            return tl::unexpected(read.error());
        }
        return std::optional<T>(std::move(*read));
    }

    // A required record argument that carries paths (photos given by path,
    // settings naming folders): read by `reader`, then refused like a path
    // argument when any text in it, keys included, holds a NUL.
    template <typename Reader>
    auto required_with_paths(std::string_view key, Reader&& reader) const -> ReadResult<Reader> {
        auto read = required(key, std::forward<Reader>(reader));
        if (read) {
            if (auto usable = texts_can_name_paths(key); !usable) return tl::unexpected(usable.error());
        }
        return read;
    }

    // The same for an optional record argument.
    template <typename Reader>
    auto optional_with_paths(std::string_view key, Reader&& reader) const
        -> Result<std::optional<typename ReadResult<Reader>::value_type>> {
        auto read = optional(key, std::forward<Reader>(reader));
        if (read && *read) {
            if (auto usable = texts_can_name_paths(key); !usable) return tl::unexpected(usable.error());
        }
        return read;
    }

    // Path arguments: texts that can name a path. One holding a NUL (see
    // util::can_name_a_path) is refused here, before any command body can
    // hand it to the file system, with the detail "the path holds a NUL
    // character, which no path can hold".
    Result<std::string> path(std::string_view key) const;
    Result<std::optional<std::string>> optional_path(std::string_view key) const;
    Result<std::vector<std::string>> paths(std::string_view key) const;
    Result<std::optional<std::vector<std::string>>> optional_paths(std::string_view key) const;

    // The scalar kinds of the command table.
    Result<std::string> text(std::string_view key) const;
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::optional<bool>> optional_boolean(std::string_view key) const;
    Result<float> float32(std::string_view key) const;
    Result<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;
    Result<std::optional<std::uint16_t>> optional_u16(std::string_view key) const;
    Result<std::uint64_t> u64(std::string_view key) const;
    Result<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
    Result<std::vector<std::string>> texts(std::string_view key) const;
    Result<std::optional<std::vector<std::string>>> optional_texts(std::string_view key) const;
    Result<std::map<std::string, std::string>> text_map(std::string_view key) const;

    // The full refusal text for `key` with `detail`.
    std::string error_text(std::string_view key, std::string_view detail) const;

private:
    // The value under `key`: nullptr when absent and `optional`; refused
    // for a bytes payload or a missing required key.
    Result<const nlohmann::json*> find(std::string_view key, bool optional) const;

    // Refuses the argument under `key` (present) when a text in it holds a
    // NUL.
    Result<void> texts_can_name_paths(std::string_view key) const;

    template <typename R>
    R wrap(std::string_view key, R read) const {
        if (!read) {
            return fail(error_text(key, read.error().message));
        }
        return read;
    }

    std::string_view m_command;
    const Payload& m_payload;
};

}  // namespace prv::app::detail
