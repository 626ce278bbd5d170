/*
 * Turns a caught exception and a recorded stack into the JSON event that the reporting client
 * completes and sends. While the exception is still being handled, describe_current_exception
 * reads its type and text; with the thread name and a RawStack these can fill a Fault, which
 * fault_event nests into the event through stack_frames. Text from the exception, the thread name,
 * the loader and the catch site is forced to valid UTF-8 on the way. The functions share no state.
 */
#include "diagnostics/detail/fault_event.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "util/text.h"

namespace prv::diagnostics::detail {

namespace {

using Tree = util::json::Tree;

std::string demangle(const char* name) {
    if (name == nullptr) return {};
    int status = 0;
    // The demangler allocates its result with malloc, so free must release it. A plain C symbol
    // such as "main" is not a mangled name: status is then nonzero and the name is returned
    // unchanged.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                         &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

std::string hex_address(const void* address) {
    // "0x", two digits per byte and the terminator: 19 characters with 8-byte pointers.
    char text[2 + 2 * sizeof(void*) + 1];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

std::string utf8(std::string_view text) {
    return util::is_valid_utf8(text) ? std::string(text) : util::lossy_utf8(text);
}

}  // namespace

std::optional<ExceptionText> describe_current_exception() {
    const std::exception_ptr error = std::current_exception();
    if (!error) return std::nullopt;
    ExceptionText text;
    const std::type_info* type = abi::__cxa_current_exception_type();
    text.type = type != nullptr ? demangle(type->name()) : "unknown exception";
    // Rethrowing is the way to reach what() from an exception_ptr. A thrown int, say, lands in the
    // second handler and keeps its type with an empty value.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        text.value = utf8(caught.what());
    } catch (...) {
    }
    return text;
}

std::string current_thread_name() {
    // Linux limits thread names to 16 bytes including the terminator.
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return utf8(name);
}

Tree stack_frames(const RawStack& stack) {
    Tree frames = Tree::array();
    // The ingest format lists the outermost call first.
    for (std::size_t i = stack.size; i-- > 0;) {
        const void* address = stack.frames[i];
        Tree frame = Tree::object();
        frame["instruction_addr"] = hex_address(address);
        Dl_info info{};
        // An address outside every loaded module keeps only its instruction_addr.
        if (dladdr(address, &info) != 0) {
            if (info.dli_fname != nullptr) frame["package"] = utf8(info.dli_fname);
            if (info.dli_fbase != nullptr) frame["image_addr"] = hex_address(info.dli_fbase);
            if (info.dli_sname != nullptr) frame["function"] = utf8(demangle(info.dli_sname));
            if (info.dli_saddr != nullptr) frame["symbol_addr"] = hex_address(info.dli_saddr);
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

Tree fault_event(const Fault& fault) {
    Tree mechanism = {{"type", fault.mechanism}, {"handled", false}};
    Tree data = Tree::object();
    if (!fault.where.empty()) data["where"] = utf8(fault.where);
    if (!fault.thread.empty()) data["thread"] = fault.thread;
    if (!data.empty()) mechanism["data"] = std::move(data);

    Tree exception = {{"type", fault.type}, {"value", fault.value}, {"mechanism", std::move(mechanism)}};
    // An empty stack leaves the key out rather than sending an empty frame list.
    if (fault.stack.size > 0) exception["stacktrace"] = {{"frames", stack_frames(fault.stack)}};

    Tree event = Tree::object();
    event["level"] = fault.fatal ? "fatal" : "error";
    event["exception"] = {{"values", Tree::array({std::move(exception)})}};
    return event;
}

}  // namespace prv::diagnostics::detail
