// Writing and reading the JSON text of one recorded AI exchange. The
// JSON library's exceptions stay inside this file; callers get Results.
#include "interpreter/native_functions/http/ai/cassette_file.hpp"

#include <limits>
#include <optional>
#include <set>

namespace zorv {
namespace {

using Json = nlohmann::ordered_json;

// The library's message without its "[json.exception...] " tag.
std::string reader_message(const std::exception& error) {
    std::string text = error.what();
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}

// Parses the text, refusing an object that names a member twice.
Result<Json, std::string> parse_without_repeats(std::string_view text) {
    // A stack with one element per container still open: a set of the names seen for an object,
    // nothing for an array. The back is the innermost container, so {"a":1,"b":{"a":2}} has no
    // repeat, while {"a":1,"a":2} does.
    std::vector<std::optional<std::set<std::string>>> open;
    std::optional<std::string> repeated;
    // The parse callback is where a repeat can be seen; the finished object holds each name once
    // and no longer shows it.
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start: open.emplace_back(std::set<std::string>{}); break;
            case Json::parse_event_t::array_start: open.emplace_back(std::nullopt); break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!open.empty()) open.pop_back();
                break;
            case Json::parse_event_t::key:
                // insert reports false in second when the name is already in the set. Only the
                // first repeat is remembered for the message.
                if (!open.empty() && open.back() && !open.back()->insert(parsed.get<std::string>()).second &&
                    !repeated) {
                    repeated = parsed.get<std::string>();
                }
                break;
            default: break;
        }
        // True keeps every value and lets parsing go on after a repeat, so a syntax error further
        // along throws and is reported in place of the repeated member.
        return true;
    };
    try {
        Json parsed = Json::parse(text.begin(), text.end(), watch);
        if (repeated) return fail("member '" + *repeated + "' is given twice");
        return parsed;
    } catch (const Json::exception& error) {
        return fail(reader_message(error));
    }
}

// A member of one of the three cassette objects, by name or by position.
Result<const Json*, std::string> member(const Json& holder, std::string_view object, std::string_view name,
                                        size_t position) {
    if (holder.is_array()) {
        // A position past the end falls through to the missing-member message, the same as an
        // absent name; surplus elements are never looked at.
        if (position < holder.size()) return &holder[position];
    } else if (holder.is_object()) {
        auto found = holder.find(std::string(name));
        // The pointer refers into holder and is valid only while holder lives unchanged.
        if (found != holder.end()) return &*found;
    } else {
        return fail(std::string(object) + " must be an object or an array");
    }
    return fail(std::string(object) + " is missing member '" + std::string(name) + "'");
}

std::string wrong_type(std::string_view name, std::string_view expected) {
    return "member '" + std::string(name) + "' must be " + std::string(expected);
}

Result<int64_t, std::string> int64_member(const Json& holder, std::string_view object, std::string_view name,
                                          size_t position) {
    auto found = member(holder, object, name, position);
    if (!found) return fail(std::move(found).error());
    const Json& value = *found.value();
    // The unsigned test must come first, because is_number_integer is also true for unsigned
    // values. 9223372036854775807 is accepted, and one more falls through to the type error. A
    // number written as 200.0 is a float and is refused too.
    if (value.is_number_unsigned()) {
        auto unsigned_value = value.get<uint64_t>();
        if (unsigned_value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return static_cast<int64_t>(unsigned_value);
        }
    } else if (value.is_number_integer()) {
        return value.get<int64_t>();
    }
    return fail(wrong_type(name, "a signed 64-bit integer"));
}

Result<std::string, std::string> string_member(const Json& holder, std::string_view object, std::string_view name,
                                               size_t position) {
    auto found = member(holder, object, name, position);
    if (!found) return fail(std::move(found).error());
    if (!found.value()->is_string()) return fail(wrong_type(name, "a string"));
    return found.value()->get<std::string>();
}

// On failure out may be partly filled; read_stored_ai_cassette then returns the error and drops
// it.
Status<std::string> read_request_meta(const Json& meta, StoredAiCassette& out) {
    constexpr std::string_view kObject = "request_meta";
    std::string* texts[] = {&out.hash, &out.surface, &out.endpoint, &out.model};
    const char* names[] = {"hash", "surface", "endpoint", "model"};
    // The index serves as the slot in both tables and as the member's position in the array form,
    // so reordering the tables would change which arrays are accepted.
    for (size_t i = 0; i < 4; ++i) {
        auto text = string_member(meta, kObject, names[i], i);
        if (!text) return fail(std::move(text).error());
        *texts[i] = std::move(text).value();
    }
    auto normalized = member(meta, kObject, "normalized", 4);
    if (!normalized) return fail(std::move(normalized).error());
    // Copied as whatever JSON value it is, with no type check.
    out.normalized = *normalized.value();
    return Unit{};
}

Status<std::string> read_response(const Json& response, StoredAiCassette& out) {
    constexpr std::string_view kObject = "response";
    auto status = int64_member(response, kObject, "status", 0);
    if (!status) return fail(std::move(status).error());
    out.status = status.value();
    auto headers = member(response, kObject, "headers", 1);
    if (!headers) return fail(std::move(headers).error());
    // Unlike the objects around it, headers has no array form: its names are data, so a position
    // could not supply them.
    if (!headers.value()->is_object()) return fail(wrong_type("headers", "an object of strings"));
    for (const auto& [name, value] : headers.value()->items()) {
        if (!value.is_string()) return fail(wrong_type("headers", "an object of strings"));
        out.headers.emplace_back(name, value.get<std::string>());
    }
    auto body = string_member(response, kObject, "body", 2);
    if (!body) return fail(std::move(body).error());
    out.body = std::move(body).value();
    return Unit{};
}

}  // namespace

Result<std::string, std::string> write_stored_ai_cassette(const StoredAiCassette& cassette) {
    Json headers = Json::object();
    // Assignment by name means a header listed twice is written once, with the last value, which
    // also keeps the text free of repeats the reader would refuse.
    for (const auto& [name, value] : cassette.headers) headers[name] = value;
    // ordered_json writes members in the order they are assigned. That order also matches the
    // positions the reader uses for the array form, so the two must change together.
    Json meta = Json::object();
    meta["hash"] = cassette.hash;
    meta["surface"] = cassette.surface;
    meta["endpoint"] = cassette.endpoint;
    meta["model"] = cassette.model;
    meta["normalized"] = cassette.normalized;
    Json response = Json::object();
    response["status"] = cassette.status;
    response["headers"] = std::move(headers);
    response["body"] = cassette.body;
    Json root = Json::object();
    root["_cassette_version"] = cassette.version;
    root["request_meta"] = std::move(meta);
    root["response"] = std::move(response);
    try {
        // The strict handler throws on a string that is not valid UTF-8 instead of replacing
        // bytes, and the catch turns that into a failure.
        return root.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& error) {
        return fail(reader_message(error));
    }
}

// Members are read in a fixed order, version, request_meta, then response, and the first fault
// ends the reading. With several faults, only the earliest in that order is reported.
Result<StoredAiCassette, std::string> read_stored_ai_cassette(std::string_view text) {
    auto parsed = parse_without_repeats(text);
    if (!parsed) return fail(std::move(parsed).error());
    const Json& root = parsed.value();
    // A bare scalar such as 42 is valid JSON and gets past the parser, so it is refused here.
    if (!root.is_object() && !root.is_array()) return fail(std::string("the cassette must be an object or an array"));
    StoredAiCassette out;
    auto version = int64_member(root, "the cassette", "_cassette_version", 0);
    if (!version) return fail(std::move(version).error());
    // Any 64-bit version is passed on to the caller; its value is not judged here.
    out.version = version.value();
    auto meta = member(root, "the cassette", "request_meta", 1);
    if (!meta) return fail(std::move(meta).error());
    if (auto done = read_request_meta(*meta.value(), out); !done) return fail(std::move(done).error());
    auto response = member(root, "the cassette", "response", 2);
    if (!response) return fail(std::move(response).error());
    if (auto done = read_response(*response.value(), out); !done) return fail(std::move(done).error());
    return out;
}

}  // namespace zorv
