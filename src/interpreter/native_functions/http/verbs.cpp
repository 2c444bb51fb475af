// The one-shot verbs and parallel_http: count and kind checks here, the
// request itself on worker threads.
#include <string>
#include <thread>

#include "http_client/http_request_utils.hpp"
#include "interpreter/native_functions/http/arms.hpp"
#include "support/utf8_text.hpp"
#include "support/value_sharing.hpp"

namespace zorv {
namespace {

using Args = std::span<const Value>;

// The most URLs one parallel_http call fetches, one thread each.
constexpr size_t kMaxParallelRequests = 128;

// `expected` also picks the singular or plural. http_get with two arguments gives "http_get()
// expects 1 argument (url), got 2".
std::string count_message(std::string_view name, size_t expected, std::string_view params, size_t given) {
    return std::string(name) + "() expects " + std::to_string(expected) + (expected == 1 ? " argument (" : " arguments (") +
           std::string(params) + "), got " + std::to_string(given);
}

// Turns a worker's error text into a raised failure and passes its value through unchanged.
NativeOutcome raised_or(Result<Value, std::string> result) {
    if (!result) return native_failure(std::move(result.error()));
    return std::move(result.value());
}

// http_get, http_delete, http_get_binary, http_get_stream.
NativeOutcome url_verb(std::string_view name, Args args) {
    if (args.size() != 1) return native_failure(count_message(name, 1, "url", args.size()));
    if (!args[0].is(ValueTag::Str)) return native_failure(std::string(name) + " requires a URL string");
    // A view into the script's string, so args[0] has to stay alive until the worker called below
    // returns.
    std::string_view url = args[0].text();
    if (name == "http_get") return raised_or(http_get_worker(url));
    if (name == "http_delete") return raised_or(http_delete_worker(url));
    // Only two names are left at this point, so anything other than http_get_binary is taken as
    // http_get_stream. A new name added to the dispatcher needs its own test above this line.
    auto bytes = name == "http_get_binary" ? http_get_binary_worker(url) : http_get_stream_worker(url);
    if (!bytes) return native_failure(std::move(bytes.error()));
    return value_bytes(std::move(bytes.value()));
}

// http_post, http_put.
NativeOutcome body_verb(std::string_view name, Args args) {
    if (args.size() != 2) return native_failure(count_message(name, 2, "url, body", args.size()));
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) {
        return native_failure(std::string(name) + " requires URL and JSON body strings");
    }
    // The second string is handed on as it is; this function checks its kind and not whether it
    // holds JSON. Any name but http_post goes to the PUT worker.
    return raised_or(name == "http_post" ? http_post_worker(args[0].text(), args[1].text())
                                         : http_put_worker(args[0].text(), args[1].text()));
}

// One URL of parallel_http, as plain data so the thread builds no value.
struct FetchedText {
    uint16_t status = 0;
    std::string body;
};

// Runs on one of parallel_http's threads. The destination is checked before a client is built, and
// every failure comes back as text for the slot.
Result<FetchedText, std::string> fetch_url_text(const std::string& url) {
    if (auto allowed = check_http_url_destination(url, "HTTP GET"); !allowed) return fail(std::move(allowed.error()));
    auto client = build_blocking_http_client(url);
    if (!client) return fail(std::move(client.error()));
    HttpRequest request;
    request.url = url;
    auto sent = send_http_request(*client, std::move(request));
    if (!sent) return fail("HTTP GET failed: " + sent.error());
    auto read = read_blocking_response_limited(std::move(*sent), "HTTP GET", kMaxNetworkBodyBytes);
    if (!read) return fail(std::move(read.error()));
    std::string_view bytes(reinterpret_cast<const char*>(read->body.data()), read->body.size());
    // Decoding happens here on the fetching thread, so the calling thread has only to wrap
    // finished text.
    return FetchedText{read->status, lossy_utf8_text(bytes)};
}

// A slot per URL; a thread that could not start or threw leaves its
// failure text.
struct FetchSlot {
    // An owned copy, so the thread does not read the script's array or its strings.
    std::string url;
    // Empty until the thread stores a result, and empty again if it threw; fetched_value tells
    // that state apart from a stored error.
    std::optional<Result<FetchedText, std::string>> outcome;
    // Must be joined before the slot is destroyed, because destroying a joinable std::thread ends
    // the process.
    std::thread thread;
};

// Call only after the slot's thread has been joined. A failure becomes an error value in that
// slot's place in the array, so one bad URL does not discard the other results.
Value fetched_value(FetchSlot& slot) {
    if (!slot.outcome) return value_held_error("Thread panicked");
    if (!*slot.outcome) return value_held_error(std::move(slot.outcome->error()));
    DictMap map;
    dict_insert(map, "status", Value::from_int(slot.outcome->value().status));
    dict_insert(map, "body", value_string_from_owned(std::move(slot.outcome->value().body)));
    return Value::new_dict(std::move(map));
}

NativeOutcome parallel_http(Args args) {
    if (args.size() != 1) return native_failure(count_message("parallel_http", 1, "urls", args.size()));
    if (!args[0].is(ValueTag::Array)) return native_failure("parallel_http requires an array of URL strings");
    const auto& items = args[0].items();
    // Exactly 128 URLs are accepted and 129 are refused, before any slot is made.
    if (items.size() > kMaxParallelRequests) {
        return native_failure("parallel_http() request count exceeds maximum (" + std::to_string(items.size()) + " > " +
                              std::to_string(kMaxParallelRequests) + ")");
    }
    // Sized once and never resized, because each thread keeps a reference to its slot and a
    // reallocation would leave it dangling.
    std::vector<FetchSlot> slots(items.size());
    // Every URL is checked before the first thread starts. An early return from the start loop
    // below would destroy slots whose threads are still joinable.
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].is(ValueTag::Str)) {
            return native_failure("parallel_http() URL at index " + std::to_string(i) + " must be a string");
        }
        slots[i].url = std::string(items[i].text());
    }
    share_values();
    for (auto& slot : slots) {
        try {
            // Each thread writes only its own slot, and the caller reads it after the join, so the
            // outcomes need no lock.
            slot.thread = std::thread([&slot] {
                try {
                    slot.outcome.emplace(fetch_url_text(slot.url));
                } catch (...) {
                    // An exception leaving a thread function would end the process. Clearing the
                    // outcome instead makes this slot report "Thread panicked".
                    slot.outcome.reset();
                }
            });
        } catch (const std::system_error& error) {
            // The thread never started, so slot.thread stays unjoinable and the join below is
            // skipped. The loop goes on, and the other URLs are still fetched.
            slot.outcome.emplace(fail("HTTP GET failed: cannot start HTTP worker thread: " + std::string(error.what())));
        }
    }
    std::vector<Value> results;
    results.reserve(slots.size());
    for (auto& slot : slots) {
        // Joining in slot order keeps results[i] paired with URL i, whichever request finishes
        // first. The join also makes the thread's outcome visible here.
        if (slot.thread.joinable()) slot.thread.join();
        results.push_back(fetched_value(slot));
    }
    return value_array(std::move(results));
}

}  // namespace

// url_verb and body_verb treat their last name as the remaining case, so the names tested here
// must match what those functions handle.
NativeOutcome call_http_verb_arms(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name == "http_get" || name == "http_delete" || name == "http_get_binary" || name == "http_get_stream") {
        return url_verb(name, args);
    }
    if (name == "http_post" || name == "http_put") return body_verb(name, args);
    if (name == "parallel_http") return parallel_http(args);
    return native_not_handled();
}

}  // namespace zorv
