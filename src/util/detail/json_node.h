#pragma once
// The node tree of a strict document and the document's shared data.
// Internal to util's JSON toolkit.
// Thread safety: a document and its nodes are used by one thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace prv::util::json::detail {

struct Node {
    Value::Kind kind = Value::Kind::null;
    bool boolean = false;
    std::uint64_t unsigned_integer = 0;
    std::int64_t negative_integer = 0;
    double floating = 0.0;
    std::string text;
    std::vector<Node> elements;        // array elements, or object member values
    std::vector<std::string> keys;     // object member keys, document order
    std::vector<std::size_t> key_ends; // offset just past each key's closing quote
    std::size_t start = 0;             // offset of the first byte
    std::size_t end = 0;               // offset just past the last byte (or the fault)
};

// A finite double in plain notation with its shortest round-trip digits and
// at least one decimal ("1200.0", "18446744073709552000.0", "0.0000001").
std::string plain_f64(double value);

// " at line L column C" for a byte index of `bytes`: the column counts the
// bytes since the last line feed before the index.
std::string position_text(std::string_view bytes, std::size_t index);

class DocumentData {
public:
    std::string bytes;
    std::optional<Node> root;
    std::optional<std::string> syntax_message;
    std::size_t syntax_index = 0;    // bytes consumed when the fault was met
    std::size_t syntax_position = 0; // index whose line/column the text names
    mutable std::size_t last_error_index = 0;

    // " at line L column C" for a byte index: the column counts the bytes
    // since the last line feed before the index.
    std::string position_text(std::size_t index) const;
};

}  // namespace prv::util::json::detail
