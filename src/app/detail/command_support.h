#pragma once
// Helpers the command bodies of the dispatcher share: answering and
// rejecting a call, reading arguments one by one, and writing the small JSON
// values they answer.
// Thread safety: re-entrant; a Call belongs to one thread at a time.

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/call.h"
#include "app/task_runtime.h"
#include "util/result.h"

namespace prv::app::detail {

// Resolves the call with an answer already written as compact JSON.
inline void answer(Call& call, std::string json_text) { call.resolver.resolve(std::move(json_text)); }

// Rejects the call with the error's text as a JSON string.
inline void reject(Call& call, const Error& error) { call.resolver.reject_text(error.message); }

// Answers the call with a body's answer text, or rejects it with the body's
// error.
inline void finish(Call& call, const Result<std::string>& answer_text) {
    if (!answer_text) {
        reject(call, answer_text.error());
        return;
    }
    answer(call, *answer_text);
}

// Reads one argument into `out`; on failure rejects the call and answers
// false, so that a wrapper stops at its first argument error.
template <typename T>
bool take(Call& call, Result<T> read, T& out) {
    if (!read) {
        reject(call, read.error());
        return false;
    }
    out = std::move(*read);
    return true;
}

// Runs a body as a blocking job and waits for its answer. A body that throws
// is the job failing: the answer is then the error `failure_prefix`
// followed by the failure's description.
template <typename Body>
Result<std::string> run_blocking_job(std::string_view failure_prefix, Body body) {
    try {
        return run_blocking(std::move(body));
    } catch (const std::exception& error) {
        return fail(std::string(failure_prefix) + error.what());
    } catch (...) {
        return fail(std::string(failure_prefix) + "the job ended abnormally");
    }
}

// A JSON string of the text; bytes that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text);

// A compact JSON array of strings (same rule per element).
std::string json_string_array(const std::vector<std::string>& texts);

}  // namespace prv::app::detail
