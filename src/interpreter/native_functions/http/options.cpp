// The request options the file-transfer and web-data natives share.
#include "interpreter/native_functions/http/options.hpp"

#include <cstdint>

namespace zorv {

namespace {

constexpr int64_t kMaxTimeoutMs = 300000;

using Entries = std::vector<std::pair<std::string, Value>>;

// The first entry with the key wins if it occurs twice. The pointer refers into options and holds
// only while that vector is unchanged; null means the key is absent, which leaves the default in
// place.
const Value* find_option(const Entries& options, std::string_view key) {
    for (const auto& [name, value] : options) {
        if (name == key) return &value;
    }
    return nullptr;
}

std::string option_message(std::string_view fn, std::string_view rest) {
    std::string message(fn);
    message += " options.";
    message += rest;
    return message;
}

// A Str key that takes one of two words, `yes` or `no`, listed in that
// order by the message.
Result<bool, std::string> read_choice(const Value& value, std::string_view fn, std::string_view key,
                                      std::string_view yes, std::string_view no) {
    // The words are matched exactly, including case. The result tells which word was given, not
    // whether a feature is on; the callers translate it.
    std::string name(key);
    if (!value.is(ValueTag::Str)) return fail(option_message(fn, name + " must be a string"));
    if (value.text() == yes) return true;
    if (value.text() == no) return false;
    return fail(option_message(fn, name + " must be '" + std::string(yes) + "' or '" + std::string(no) + "'"));
}

}  // namespace

// Keys are checked in a fixed order and the first fault is returned, whatever order the script
// listed them in. Keys not looked up here are ignored.
Result<HttpRequestOptions, std::string> parse_http_request_options(const Entries& options, std::string_view fn) {
    HttpRequestOptions parsed;
    if (const Value* timeout = find_option(options, "timeout_ms")) {
        if (!timeout->is(ValueTag::Int)) return fail(option_message(fn, "timeout_ms must be an integer"));
        int64_t ms = timeout->as_int();
        if (ms < 1 || ms > kMaxTimeoutMs) {
            return fail(option_message(fn, "timeout_ms must be between 1 and " + std::to_string(kMaxTimeoutMs)));
        }
        // Split into whole seconds and a remainder below one second: 1500 ms becomes 1 s plus
        // 500000000 ns.
        parsed.timeout = std::chrono::seconds(ms / 1000) + std::chrono::nanoseconds((ms % 1000) * 1000000);
    }
    if (const Value* policy = find_option(options, "destination_policy")) {
        auto inherit = read_choice(*policy, fn, "destination_policy", "default", "deny_private");
        if (!inherit) return fail(std::move(inherit.error()));
        // "default" is the first word and reads as true, so it is negated: only "deny_private"
        // sets the flag.
        parsed.explicit_deny_private = !*inherit;
    }
    if (const Value* pin = find_option(options, "pin_dns")) {
        if (!pin->is(ValueTag::Bool)) return fail(option_message(fn, "pin_dns must be a boolean"));
        parsed.pin_dns = pin->as_bool();
    }
    if (const Value* redirects = find_option(options, "redirects")) {
        auto none = read_choice(*redirects, fn, "redirects", "none", "follow");
        if (!none) return fail(std::move(none.error()));
        // Negated likewise: "none" reads as true and turns following off, "follow" turns it on.
        parsed.follow_redirects = !*none;
    }
    return parsed;
}

}  // namespace zorv
