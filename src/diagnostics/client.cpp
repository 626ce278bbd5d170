/*
 * Builds error reports as JSON events and posts them to an ingest endpoint, either from a
 * background thread or directly on the caller's. capture_event completes the event, serialises it
 * and queues the text; send_loop takes bodies off the queue one at a time and posts them.
 * Breadcrumbs gather in a bounded list under their own mutex and are copied into events that bring
 * none. The queue mutex guards the queue, m_sending and m_stopping, and one condition variable
 * serves both the sender and flush. Delivery is best effort: a failed post is not retried.
 */
#include "diagnostics/client.h"

#include <sys/utsname.h>

#include <cstdio>
#include <system_error>

#include "platform/http_client.h"
#include "platform/threads.h"
#include "util/clock.h"
#include "util/sys_error.h"
#include "util/text.h"
#include "util/uuid.h"

namespace prv::diagnostics {

namespace {

using Tree = util::json::Tree;

constexpr std::string_view k_client_name = "pravolin.native";
// Version 7 of the ingest protocol: envelopes, key in the auth header.
constexpr std::string_view k_protocol_version = "7";

// Set once by send_loop on its own thread, so on_sending_thread can tell whether the running code
// belongs to the sender.
thread_local bool t_sending_thread = false;

bool is_lower_hex(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool is_digits(std::string_view text) {
    // Tested apart because the loop below would accept an empty text, and a missing project id
    // must be refused.
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The operating system's name and kernel release; never the machine's name.
Tree system_contexts() {
    Tree os = {{"type", "os"}};
    utsname names{};
    if (uname(&names) == 0) {
        os["name"] = util::lossy_utf8(names.sysname);
        os["kernel_version"] = util::lossy_utf8(names.release);
    }
    return {{"os", std::move(os)}};
}

std::string compact_event_id() {
    std::string id = util::uuid_v4();
    // Dropping the four dashes turns the 36-character UUID into the 32 hexadecimal digits used for
    // event ids.
    std::erase(id, '-');
    return id;
}

std::string now_text() { return util::format_rfc3339(util::system_now()); }

}  // namespace

// Splits the address into scheme, host, path prefix and project id, then puts the posting address
// together. A path of "/base/42/" gives the prefix "/base" and project 42, and so
// "/base/api/42/envelope/". The tests must keep this order, since the later cuts rely on what the
// earlier ones established.
Result<Endpoint> parse_endpoint(std::string_view endpoint, std::string_view public_key, bool allow_plain_http) {
    std::string_view rest = endpoint;
    std::string scheme;
    if (rest.starts_with("https://")) {
        scheme = "https";
        rest.remove_prefix(8);
    } else if (allow_plain_http && rest.starts_with("http://")) {
        scheme = "http";
        rest.remove_prefix(7);
    } else {
        return fail("The error-report endpoint must be an https address");
    }
    for (char c : rest) {
        // The cast matters where char is signed: bytes above 127 would be negative there and count
        // as control characters. Spaces and line breaks are refused along with the separators.
        if (c == '?' || c == '#' || c == '@' || c == '\\' || static_cast<unsigned char>(c) <= ' ') {
            return fail("The error-report endpoint must be a plain address without credentials, query or fragment");
        }
    }
    const std::size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    // A leading colon means a port without a host, as in ":8080".
    if (host.empty() || host.starts_with(':')) {
        return fail("The error-report endpoint has no host");
    }
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    while (path.ends_with('/')) path.remove_suffix(1);
    const std::size_t last = path.rfind('/');
    const std::string_view project = last == std::string_view::npos ? std::string_view() : path.substr(last + 1);
    // Past this test the project is not empty, so a slash was found and `last` is a valid position
    // for the cut below.
    if (!is_digits(project)) {
        return fail("The error-report endpoint does not end in a numeric project id");
    }
    // is_lower_hex accepts an empty text, so the length test is what refuses a missing key.
    if (public_key.size() != 32 || !is_lower_hex(public_key)) {
        return fail("The error-report public key must be 32 lower-case hexadecimal digits");
    }
    Endpoint out;
    out.envelope_url = scheme + "://" + std::string(host) + std::string(path.substr(0, last)) + "/api/" +
                       std::string(project) + "/envelope/";
    out.public_key = std::string(public_key);
    return out;
}

Result<std::unique_ptr<ErrorReporter>> ErrorReporter::create(ClientOptions options) {
    auto endpoint = parse_endpoint(options.endpoint, options.public_key, options.allow_plain_http);
    if (!endpoint) return fail(endpoint.error());
    std::unique_ptr<ErrorReporter> reporter(new ErrorReporter(std::move(options), std::move(*endpoint)));
    try {
        // The thread starts only once the object is fully built, because the loop uses its mutex
        // and queue at once. The raw pointer stays valid since the destructor joins the thread
        // before the members go.
        reporter->m_sender = std::thread([raw = reporter.get()] { raw->send_loop(); });
    } catch (const std::system_error& error) {
        // The reporter is destroyed on this path without a running thread, which is why the
        // destructor tests joinable first.
        return fail(util::system_error_text(error.code().value()));
    }
    return reporter;
}

ErrorReporter::ErrorReporter(ClientOptions options, Endpoint endpoint)
    : m_options(std::move(options)), m_endpoint(std::move(endpoint)), m_contexts(system_contexts()) {}

// Reports still queued are discarded, not sent; call flush first to give them time. A post already
// under way is waited for.
ErrorReporter::~ErrorReporter() {
    {
        std::lock_guard lock(m_queue_mutex);
        // Set under the mutex so that the sender cannot test the flag, miss the change and then
        // sleep through the notification.
        m_stopping = true;
    }
    m_queue_changed.notify_all();
    if (m_sender.joinable()) m_sender.join();
}

bool ErrorReporter::on_sending_thread() { return t_sending_thread; }

void ErrorReporter::add_breadcrumb(Breadcrumb breadcrumb) {
    // Built before the lock is taken, which keeps the locked part short for threads that add
    // breadcrumbs at the same time.
    Tree crumb = {{"timestamp", now_text()},
                  {"type", "default"},
                  {"category", std::move(breadcrumb.category)},
                  {"message", std::move(breadcrumb.message)},
                  {"level", std::move(breadcrumb.level)}};
    if (breadcrumb.data.is_object() && !breadcrumb.data.empty()) crumb["data"] = std::move(breadcrumb.data);
    std::lock_guard lock(m_breadcrumb_mutex);
    // Without this return a limit of 0 would reach pop_front on an empty list, as 0 >= 0 holds.
    if (m_options.max_breadcrumbs == 0) return;
    if (m_breadcrumbs.size() >= m_options.max_breadcrumbs) m_breadcrumbs.pop_front();
    m_breadcrumbs.push_back(std::move(crumb));
}

// Fills in only what the event lacks, so values set by the caller win. A caller that brings its
// own "breadcrumbs" gets none of the stored ones. before_send runs last and sees the complete
// event; it may change it, or drop it by returning nothing.
std::optional<Tree> ErrorReporter::prepare(Tree event) {
    if (!event.is_object()) event = Tree::object();
    if (!event.contains("event_id")) event["event_id"] = compact_event_id();
    if (!event.contains("timestamp")) event["timestamp"] = now_text();
    if (!event.contains("platform")) event["platform"] = "native";
    if (!event.contains("level")) event["level"] = "error";
    if (!event.contains("release")) event["release"] = m_options.release;
    if (!event.contains("sdk")) event["sdk"] = {{"name", k_client_name}, {"version", m_options.release}};
    if (!event.contains("breadcrumbs")) {
        std::lock_guard lock(m_breadcrumb_mutex);
        if (!m_breadcrumbs.empty()) {
            Tree values = Tree::array();
            for (const Tree& crumb : m_breadcrumbs) values.push_back(crumb);
            event["breadcrumbs"] = {{"values", std::move(values)}};
        }
    }
    // Indexing creates a null entry when the key is missing; that, or any other value that is not
    // an object, is replaced so the loop can add to it.
    Tree& contexts = event["contexts"];
    if (!contexts.is_object()) contexts = Tree::object();
    for (const auto& [name, context] : m_contexts.items()) {
        if (!contexts.contains(name)) contexts[name] = context;
    }
    if (!m_options.before_send) return event;
    return m_options.before_send(std::move(event));
}

// Three lines: the envelope header, the item header and the event. The payload is serialised first
// because the item header states its length, which must be the byte count of exactly the text that
// follows.
std::string ErrorReporter::envelope(const Tree& event) const {
    const std::string payload = util::json::to_compact(event);
    util::json::Writer header;
    header.begin_object();
    if (auto id = event.find("event_id"); id != event.end() && id->is_string()) {
        header.field("event_id", id->get_ref<const std::string&>());
    }
    header.field("sent_at", now_text());
    header.end_object();
    util::json::Writer item;
    item.begin_object().field("type", "event").field("length", payload.size()).end_object();
    return header.text() + "\n" + item.text() + "\n" + payload + "\n";
}

bool ErrorReporter::post(const std::string& body, std::chrono::milliseconds timeout) const {
    platform::HttpRequest request;
    request.method = platform::HttpMethod::post;
    request.url = m_endpoint.envelope_url;
    request.headers = {
        "Content-Type: application/x-sentry-envelope",
        "X-Sentry-Auth: Sentry sentry_version=" + std::string(k_protocol_version) + ", sentry_client=" +
            std::string(k_client_name) + "/" + m_options.release + ", sentry_key=" + m_endpoint.public_key,
    };
    request.body = body;
    request.timeout = timeout;
    // Plain HTTP needs the same option that parse_endpoint checked, so both places agree on the
    // schemes allowed.
    request.schemes = m_options.allow_plain_http ? platform::HttpSchemes::http_or_https
                                                 : platform::HttpSchemes::https_only;
    request.read_body = false;
    auto answer = platform::http_exchange(request);
    // A refused or failed post loses the event: reports are best effort and
    // are never written to disk.
    return answer && platform::is_success_status(answer->status);
}

// The id returned means the report was queued, not that it arrived. Completing and serialising
// happen before the queue lock, so a slow before_send holds up neither the sender nor other
// callers.
std::optional<std::string> ErrorReporter::capture_event(Tree event) {
    auto prepared = prepare(std::move(event));
    if (!prepared) return std::nullopt;
    std::string id = prepared->value("event_id", std::string());
    std::string body = envelope(*prepared);
    {
        std::lock_guard lock(m_queue_mutex);
        if (m_stopping) return std::nullopt;
        // When the queue is full the new report is the one lost; those already waiting keep their
        // place.
        if (m_queue.size() >= m_options.queue_capacity) {
            std::fprintf(stderr, "[pravolin] error report dropped: the send queue is full\n");
            return std::nullopt;
        }
        m_queue.push_back(std::move(body));
    }
    // flush waits on the same condition variable, so notify_one could wake a flush and leave the
    // sender asleep.
    m_queue_changed.notify_all();
    return id;
}

// Bypasses the queue and blocks the caller until the post ends, so here an id means the server
// answered with a success status. It does not wait for reports queued earlier.
std::optional<std::string> ErrorReporter::capture_event_now(Tree event, std::chrono::milliseconds timeout) {
    auto prepared = prepare(std::move(event));
    if (!prepared) return std::nullopt;
    std::string id = prepared->value("event_id", std::string());
    if (!post(envelope(*prepared), timeout)) return std::nullopt;
    return id;
}

bool ErrorReporter::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_queue_mutex);
    // Both conditions are needed, because a body being posted has already left the queue. True
    // means nothing is pending, not that the posts succeeded; false means the time ran out.
    return m_queue_changed.wait_for(lock, timeout, [this] { return m_queue.empty() && !m_sending; });
}

void ErrorReporter::send_loop() {
    t_sending_thread = true;
    platform::set_current_thread_name("prv-reports");
    std::unique_lock lock(m_queue_mutex);
    for (;;) {
        m_queue_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping) break;
        std::string body = std::move(m_queue.front());
        m_queue.pop_front();
        // Set under the same lock as the pop, so flush never sees an empty queue while a report is
        // about to be posted.
        m_sending = true;
        // The post runs unlocked, so other threads can go on queueing reports during a slow
        // exchange.
        lock.unlock();
        // An exception that left the thread's function would end the whole program.
        try {
            (void)post(body, m_options.send_timeout);
        } catch (...) {
            // Out of memory while posting: the event is lost, the thread stays.
        }
        lock.lock();
        m_sending = false;
        m_queue_changed.notify_all();
    }
    // Reached only when stopping. Emptying the queue and notifying lets a waiting flush return
    // instead of running to its timeout.
    m_queue.clear();
    m_sending = false;
    m_queue_changed.notify_all();
}

}  // namespace prv::diagnostics
