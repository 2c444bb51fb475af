// The web-data family's front: its 19 names with their exact argument
// counts, the capability re-checks of four natives, and the hand-over to
// the bodies.
#include "interpreter/native_functions/web_data/web_data.hpp"

#include <array>
#include <optional>

#include "builtins/json.hpp"
#include "interpreter/native_functions/web_data/bounded.hpp"

namespace zorv {
namespace {

// Identifies the body to run, so that second_capability and run_body can switch on it instead of
// comparing names again.
enum class Body : uint8_t {
    HttpGetFileResponse, XmlFileSelect, HttpDestinationCheck, ProcessUsage, RateLimitWait, RegularFileDigest,
    JsonlWrapArray, HtmlTokens, UrlNormalize, UrlComponents, DecodeTextLossy, TextFileRead, JsonFileRead,
    JsonFileWrite, JsonlReadChunk, JsonlWrite, JsonlSort, CreateTempDir, PublishDirectoryNoreplace,
};

// One row of the table below: the name a script calls, the exact number of arguments, and the
// body. The count is what makes it valid for the bodies to index args without checking its size.
struct WebDataNative {
    std::string_view name;
    size_t count;
    Body body;
};

// Adding a native means raising the array size too. Too many rows do not compile, but a size
// larger than the rows leaves value-initialised entries at the end, with an empty name that
// find_native would match.
constexpr std::array<WebDataNative, 19> kNatives{{
    {"http_get_file_response", 3, Body::HttpGetFileResponse},
    {"xml_file_select", 2, Body::XmlFileSelect},
    {"http_destination_check", 1, Body::HttpDestinationCheck},
    {"process_usage", 0, Body::ProcessUsage},
    {"rate_limit_wait", 2, Body::RateLimitWait},
    {"regular_file_digest", 2, Body::RegularFileDigest},
    {"jsonl_wrap_array", 5, Body::JsonlWrapArray},
    {"html_tokens", 2, Body::HtmlTokens},
    {"url_normalize", 3, Body::UrlNormalize},
    {"url_components", 1, Body::UrlComponents},
    {"decode_text_lossy", 3, Body::DecodeTextLossy},
    {"text_file_read", 2, Body::TextFileRead},
    {"json_file_read", 2, Body::JsonFileRead},
    {"json_file_write", 3, Body::JsonFileWrite},
    {"jsonl_read_chunk", 4, Body::JsonlReadChunk},
    {"jsonl_write", 4, Body::JsonlWrite},
    {"jsonl_sort", 4, Body::JsonlSort},
    {"create_temp_dir", 2, Body::CreateTempDir},
    {"publish_directory_noreplace", 2, Body::PublishDirectoryNoreplace},
}};

// The pointer refers to the constant table, so it stays valid for the whole run. Null means that
// the name is not one of this family.
const WebDataNative* find_native(std::string_view name) {
    for (const WebDataNative& native : kNatives) {
        if (native.name == name) return &native;
    }
    return nullptr;
}

// The grant a body needs beyond the call entry's primary check, if any.
std::optional<Capability> second_capability(Body body) {
    switch (body) {
        // Sorting and wrapping read a source file, so they need the read grant as well.
        case Body::JsonlSort:
        case Body::JsonlWrapArray: return Capability::FilesystemRead;
        case Body::PublishDirectoryNoreplace: return Capability::FilesystemDelete;
        case Body::HttpGetFileResponse: return Capability::FilesystemWrite;
        // Bodies without a second grant end up here, and so does any new one, without a warning. A
        // native that needs another grant must be given its own case above.
        default: return std::nullopt;
    }
}

// Expects args to have the length the table gives for this body. Bodies that take text rather than
// the argument span have their arguments checked and unpacked here; the others do it themselves.
WebDataResult run_body(Body body, WebDataArgs args) {
    switch (body) {
        case Body::HttpGetFileResponse: {
            // Arguments are checked from left to right, so with several wrong ones the error is
            // about the first.
            if (!args[0].is(ValueTag::Str)) return fail(std::string("expected string"));
            auto destination = expect_string_value(args[1]);
            if (!destination) return fail(std::move(destination).error());
            return web_data_http_get_file_response(args[0].text(), *destination, args[2]);
        }
        case Body::XmlFileSelect:
            if (!args[0].is(ValueTag::Str)) return fail(std::string("expected string"));
            return web_data_xml_file_select(args[0].text(), args[1]);
        case Body::HtmlTokens: {
            if (!args[0].is(ValueTag::Str)) return fail(std::string("expected string"));
            // The limit is validated before the tokeniser runs, so the body gets a plain number
            // and not a script value.
            auto limit = read_limit_argument(args[1], kWebDataEventLimitMax);
            if (!limit) return fail(std::move(limit).error());
            return web_data_html_tokens(args[0].text(), *limit);
        }
        case Body::HttpDestinationCheck: return web_data_http_destination_check(args);
        case Body::ProcessUsage: return web_data_process_usage(args);
        case Body::RateLimitWait: return web_data_rate_limit_wait(args);
        case Body::RegularFileDigest: return web_data_regular_file_digest(args);
        case Body::JsonlWrapArray: return web_data_jsonl_wrap_array(args);
        case Body::UrlNormalize: return web_data_url_normalize(args);
        case Body::UrlComponents: return web_data_url_components(args);
        case Body::DecodeTextLossy: return web_data_decode_text_lossy(args);
        case Body::TextFileRead: return web_data_text_file_read(args);
        case Body::JsonFileRead: return web_data_json_file_read(args);
        case Body::JsonFileWrite: return web_data_json_file_write(args);
        case Body::JsonlReadChunk: return web_data_jsonl_read_chunk(args);
        case Body::JsonlWrite: return web_data_jsonl_write(args);
        case Body::JsonlSort: return web_data_jsonl_sort(args);
        case Body::CreateTempDir: return web_data_create_temp_dir(args);
        case Body::PublishDirectoryNoreplace: return web_data_publish_directory_noreplace(args);
    }
    // Not reached for any named enumerator, since each has a case that returns. It gives the
    // function a result for other values of the enum's underlying type.
    return fail(std::string("unknown web data native"));
}

}  // namespace

// Accepts strings only and converts nothing. The result is a view of the value's text, so it must
// not outlive the value; callers that need it longer make their own string.
Result<std::string_view, std::string> expect_string_value(const Value& value) {
    if (!value.is(ValueTag::Str)) return fail(std::string("expected string"));
    return std::string_view(value.text());
}

// Writes the value as JSON and parses it back, so the caller only has to handle the types JSON can
// express. A value that has no JSON form fails in the first step.
Result<Value, std::string> web_data_json_form(const Value& value) {
    auto text = value_to_json_string(value);
    if (!text) return fail(std::move(text).error());
    return parse_json_document(*text);
}

NativeOutcome call_web_data_native(NativeContext& context, std::string_view name, std::span<const Value> args) {
    const WebDataNative* native = find_native(name);
    // An unknown name is not a failure: this separate outcome lets the caller tell "not ours" from
    // "ours, but went wrong".
    if (native == nullptr) return native_not_handled();
    // Must come before run_body, which indexes args freely. Calling url_normalize with two
    // arguments gives "url_normalize expects 3 arguments".
    if (args.size() != native->count) {
        return native_failure(std::string(name) + " expects " + std::to_string(native->count) + " arguments");
    }
    // Tested before the body starts, so a denied call has no effect on files or the network. A
    // wrong argument count is reported first, even when the grant is missing too.
    if (auto needed = second_capability(native->body); needed && !context.capabilities.granted(*needed)) {
        return native_failure(capability_denied_message(*needed, name));
    }
    WebDataResult result = run_body(native->body, args);
    // Bodies report failure as plain text; here it becomes the native failure the interpreter
    // expects, without the name being added.
    if (!result) return native_failure(std::move(result).error());
    return std::move(result).value();
}

}  // namespace zorv
