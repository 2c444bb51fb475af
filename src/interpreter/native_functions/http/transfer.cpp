// The transfer arms: file download and upload, and the OAuth2 pair. Each
// checks its count, its arguments and its options on the script's thread,
// then hands the work to its worker.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "builtins/json.hpp"
#include "interpreter/native_functions/http/arms.hpp"
#include "interpreter/native_functions/http/download.hpp"
#include "interpreter/native_functions/http/oauth2.hpp"
#include "interpreter/native_functions/http/upload.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {
namespace {

using Args = std::span<const Value>;
using Entries = std::vector<std::pair<std::string, Value>>;

// Dict and FixedDict are both accepted. Callers run this test before they dereference
// dict_entries, whose result can be empty, so the test has to come first wherever a script value
// is unpacked.
bool is_dictionary(const Value& value) { return value.is(ValueTag::Dict) || value.is(ValueTag::FixedDict); }

// A linear scan that returns a pointer into `entries`, valid only while that vector lives
// unchanged. nullptr means the key is absent; a key that is present with a Null value still gives
// a pointer, so the callers' kind checks reject it instead of using the default.
const Value* find_entry(const Entries& entries, std::string_view key) {
    for (const auto& [name, value] : entries) {
        if (name == key) return &value;
    }
    return nullptr;
}

// A positive Int under `key`, the default when absent.
Result<uint64_t, std::string> positive_option(const Entries& entries, std::string_view fn, std::string_view key,
                                              uint64_t fallback) {
    const Value* value = find_entry(entries, key);
    if (!value) return fallback;
    // Only a missing key gets the fallback. A present 0, -5 or "10" fails here, which also means
    // the cast to unsigned below never sees a negative number.
    if (!value->is(ValueTag::Int) || value->as_int() <= 0) {
        return fail(std::string(fn) + " options." + std::string(key) + " must be a positive integer");
    }
    return static_cast<uint64_t>(value->as_int());
}

// The headers dictionary as (name, value) pairs in its iteration order.
Result<HttpHeaderList, std::string> header_option(const Entries& entries, std::string_view fn) {
    HttpHeaderList headers;
    const Value* value = find_entry(entries, "headers");
    if (!value) return headers;
    // Without this check the dereference of dict_entries on the next line could act on an empty
    // result.
    if (!is_dictionary(*value)) return fail(std::string(fn) + " options.headers must be a dictionary");
    Entries members = *dict_entries(*value);
    for (auto& [name, text] : members) {
        // The first value that is not a string fails the whole option and names its header; the
        // pairs gathered so far are dropped.
        if (!text.is(ValueTag::Str)) return fail(std::string(fn) + " options.headers['" + name + "'] must be a string");
        headers.emplace_back(name, text.text());
    }
    return headers;
}

// `params` carries the expected count as well as the names. Two arguments to http_download_file
// give "http_download_file() expects 3 arguments (url, output_path, options), got 2".
std::string count_message(std::string_view fn, std::string_view params, size_t given) {
    return std::string(fn) + "() expects " + std::string(params) + ", got " + std::to_string(given);
}

// Checks run in a fixed order (count, kinds, max_bytes, overwrite, headers, request options) and
// the first failure decides the message. The worker is called only after all of them pass, so a
// bad option raises before any transfer starts.
NativeOutcome download_file(Args args) {
    constexpr std::string_view fn = "http_download_file";
    // The count comes first because the kind checks below index args[0] to args[2] directly.
    if (args.size() != 3) {
        return native_failure(count_message(fn, "3 arguments (url, output_path, options)", args.size()));
    }
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str) || !is_dictionary(args[2])) {
        return native_failure("http_download_file requires URL and output path strings plus an options dictionary");
    }
    Entries entries = *dict_entries(args[2]);
    // Filled by position, so the order here has to match the member order of HttpDownloadJob. The
    // 0 is replaced by max_bytes below, while the false stays in force when the script gives no
    // overwrite option.
    HttpDownloadJob job{args[0].text(), args[1].text(), {}, 0, false, {}};
    // Without the option the limit is 8388608 bytes, which is 8 * 1024 * 1024.
    auto max_bytes = positive_option(entries, fn, "max_bytes", 8388608);
    if (!max_bytes) return native_failure(std::move(max_bytes).error());
    job.max_bytes = *max_bytes;
    if (const Value* overwrite = find_entry(entries, "overwrite")) {
        if (!overwrite->is(ValueTag::Bool)) {
            return native_failure("http_download_file options.overwrite must be a boolean");
        }
        job.overwrite = overwrite->as_bool();
    }
    auto headers = header_option(entries, fn);
    if (!headers) return native_failure(std::move(headers).error());
    job.headers = std::move(headers).value();
    // The shared request options are read from the same dictionary as the keys above, so `entries`
    // is passed whole.
    auto options = parse_http_request_options(entries, fn);
    if (!options) return native_failure(std::move(options).error());
    job.options = *options;
    // The job is moved away here. What follows reads only the receipt and `args`, which is why the
    // path in the result comes from args[1].
    auto receipt = http_download_file_worker(std::move(job));
    if (!receipt) return native_failure(std::move(receipt).error());
    DictMap result;
    dict_insert(result, "status", Value::from_int(receipt->status));
    // Script integers are signed 64-bit, so the unsigned byte count is converted before it is
    // stored.
    dict_insert(result, "bytes", Value::from_int(static_cast<int64_t>(receipt->bytes)));
    dict_insert(result, "sha256", value_string_from_owned(std::move(receipt->sha256)));
    dict_insert(result, "path", args[1]);
    return Value::new_dict(std::move(result));
}

// Follows the same pattern as download_file: every option is checked before the worker runs. A
// response such as 404 is still a result, with the code under "status"; only a failed check or a
// failed transfer raises.
NativeOutcome upload_file(Args args) {
    constexpr std::string_view fn = "http_upload_file";
    if (args.size() != 3) {
        return native_failure(count_message(fn, "3 arguments (url, input_path, options)", args.size()));
    }
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str) || !is_dictionary(args[2])) {
        return native_failure("http_upload_file requires URL and input path strings plus an options dictionary");
    }
    Entries entries = *dict_entries(args[2]);
    // PUT is the method unless the options name another one.
    HttpUploadJob job{args[0].text(), args[1].text(), "PUT", {}, 0, {}};
    if (const Value* method = find_entry(entries, "method")) {
        // Only the kind is checked here. Whether the text is an accepted method is decided by
        // check_method in the upload worker.
        if (!method->is(ValueTag::Str)) return native_failure("http_upload_file options.method must be a string");
        job.method = method->text();
    }
    // This sets only the lower bound: 0 or a negative number fails here, while a value above
    // kMaxNetworkBodyBytes passes and is refused by http_upload_file_worker.
    auto limit = positive_option(entries, fn, "max_response_bytes", kMaxNetworkBodyBytes);
    if (!limit) return native_failure(std::move(limit).error());
    job.max_response_bytes = *limit;
    auto headers = header_option(entries, fn);
    if (!headers) return native_failure(std::move(headers).error());
    job.headers = std::move(headers).value();
    auto options = parse_http_request_options(entries, fn);
    if (!options) return native_failure(std::move(options).error());
    job.options = *options;
    auto receipt = http_upload_file_worker(std::move(job));
    if (!receipt) return native_failure(std::move(receipt).error());
    DictMap result;
    dict_insert(result, "status", Value::from_int(receipt->status));
    dict_insert(result, "uploaded_bytes", Value::from_int(static_cast<int64_t>(receipt->uploaded_bytes)));
    dict_insert(result, "body", value_string_from_owned(std::move(receipt->body)));
    return Value::new_dict(std::move(result));
}

// True for an empty span as well, so it cannot replace the count check that the callers make
// before indexing.
bool all_strings(Args args) {
    return std::all_of(args.begin(), args.end(), [](const Value& value) { return value.is(ValueTag::Str); });
}

// The count has to be checked before the strings, since all_strings says nothing about how many
// there are and four positions are read below.
NativeOutcome auth_url(Args args) {
    if (args.size() != 4) {
        return native_failure(count_message("oauth2_auth_url", "4 arguments (client_id, redirect_uri, auth_url, scope)",
                                            args.size()));
    }
    if (!all_strings(args)) {
        return native_failure("oauth2_auth_url requires client_id, redirect_uri, auth_url, and scope strings");
    }
    auto url = oauth2_auth_url_build(args[0].text(), args[1].text(), args[2].text(), args[3].text());
    if (!url) return native_failure(std::move(url).error());
    return value_string_from_owned(std::move(url).value());
}

// The token object's members in byte order of their names; any other JSON
// value gives an empty Dict.
NativeOutcome token_dict(std::string_view body) {
    auto parsed = parse_json_text(body);
    // Only text that does not parse as JSON raises. Valid JSON of another kind, such as [1], goes
    // on and leaves `result` empty.
    if (!parsed) return native_failure("Failed to parse OAuth2 token response: " + parsed.error());
    DictMap result;
    if (parsed->is(ValueTag::Dict)) {
        Entries members = *dict_entries(*parsed);
        // Compares the names alone, so no ordering of Values is needed. Byte order puts "Zone"
        // before "access_token", because capitals have lower codes than small letters.
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // `members` is a local vector that is not used again, so its values can be moved out.
        for (auto& [name, value] : members) dict_insert(result, name, std::move(value));
    }
    return Value::new_dict(std::move(result));
}

// The worker returns the response body as text and token_dict turns it into a Dict, so this call
// can raise for its arguments, for the request or for a body that is not JSON.
NativeOutcome get_token(Args args) {
    if (args.size() != 5) {
        return native_failure(count_message(
            "oauth2_get_token", "5 arguments (code, client_id, client_secret, token_url, redirect_uri)", args.size()));
    }
    if (!all_strings(args)) {
        return native_failure(
            "oauth2_get_token requires code, client_id, client_secret, token_url, and redirect_uri strings");
    }
    // The braces fill the request by position in the script's argument order: code, client_id,
    // client_secret, token_url, redirect_uri. Reordering either side would send a value under the
    // wrong name.
    auto body = oauth2_token_request_worker(
        {args[0].text(), args[1].text(), args[2].text(), args[3].text(), args[4].text()});
    if (!body) return native_failure(std::move(body).error());
    return token_dict(*body);
}

}  // namespace

// A name outside these four returns native_not_handled(), which is distinct from a failure: no
// argument has been looked at by then.
NativeOutcome call_http_transfer_arms(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name == "http_download_file") return download_file(args);
    if (name == "http_upload_file") return upload_file(args);
    if (name == "oauth2_auth_url") return auth_url(args);
    if (name == "oauth2_get_token") return get_token(args);
    return native_not_handled();
}

}  // namespace zorv
