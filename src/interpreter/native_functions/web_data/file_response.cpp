// HTTP responses written to a file: one GET with redirects off, its body
// streamed under a byte cap into a private temporary file beside the
// destination and published without replacing anything. The request runs
// on a worker thread of its own, joined before the call returns.
#include <algorithm>
#include <utility>
#include <vector>

#include "http_client/http_request_utils.hpp"
#include "interpreter/native_functions/http/options.hpp"
#include "interpreter/native_functions/web_data/web_data.hpp"
#include "interpreter/native_functions/web_data/bounded.hpp"
#include "interpreter/value_ops.hpp"
#include "builtins/native_conversions.hpp"

namespace zorv {
namespace {

constexpr std::string_view kLabel = "HTTP file response";
constexpr std::string_view kTooLarge = "response exceeds max_bytes";

// What the worker gets: its own copies of everything it reads.
struct FileResponseJob {
    std::string url;
    std::string destination;
    HttpRequestOptions request;
    Value options;  // the JSON form, read only by the worker
    uint64_t max_bytes = 0;
};

// What the worker hands back; the Dict is built on the calling thread.
struct FileResponseRecord {
    uint16_t status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // name, joined values
    uint64_t bytes = 0;
    std::string path;
};

Result<uint64_t, std::string> read_max_bytes(const Value& options) {
    const Value* max = dict_get(options, "max_bytes");
    if (max == nullptr || !max->is(ValueTag::Int) || max->as_int() < 1 || max->as_int() > kWebDataByteLimitMax) {
        return fail(std::string("max_bytes must be 1..536870912"));
    }
    return static_cast<uint64_t>(max->as_int());
}

// The request headers of the options, in byte order of their names.
Result<HttpHeaderList, std::string> read_request_headers(const Value& options) {
    HttpHeaderList out;
    const Value* headers = dict_get(options, "headers");
    if (headers == nullptr) return out;
    if (!headers->is(ValueTag::Dict)) return fail(std::string("headers must be dictionary"));
    auto entries = dict_entries(*headers).value_or(std::vector<std::pair<std::string, Value>>{});
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [name, value] : entries) {
        if (!value.is(ValueTag::Str)) return fail(std::string("header must be string"));
        out.emplace_back(std::move(name), value.text());
    }
    return out;
}

// Each header name once, in order of first arrival, with all its values
// joined by ", ".
Result<std::vector<std::pair<std::string, std::string>>, std::string> joined_headers(const HttpHeaderList& headers) {
    std::vector<std::pair<std::string, std::vector<std::string>>> grouped;
    for (const auto& [name, value] : headers) {
        auto it = std::find_if(grouped.begin(), grouped.end(), [&](const auto& g) { return g.first == name; });
        if (it == grouped.end()) grouped.push_back({name, {value}});
        else it->second.push_back(value);
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, values] : grouped) {
        auto visible = http_header_pairs(values);
        if (!visible) return fail(std::move(visible).error());
        std::string joined;
        for (const std::string& value : *visible) {
            if (!joined.empty()) joined += ", ";
            joined += value;
        }
        out.emplace_back(name, std::move(joined));
    }
    return out;
}

// Copies the body into the writer, never reading more than one byte past
// the limit; the count copied, or the first failure.
Result<uint64_t, std::string> copy_body(HttpOpenResponse& response, CappedWriter& writer, uint64_t max_bytes) {
    uint64_t copied = 0;
    std::vector<uint8_t> chunk;
    chunk.reserve(kWebDataBufferBytes);
    for (;;) {
        chunk.clear();
        uint64_t allowed = std::min<uint64_t>(kWebDataBufferBytes, max_bytes + 1 - copied);
        auto got = response.read_some(chunk, static_cast<size_t>(allowed));
        if (!got) return fail(std::move(got).error());
        if (*got == 0) return copied;
        if (copied + *got > max_bytes) return fail(std::string(kTooLarge));
        if (auto wrote = write_capped(writer, std::span<const uint8_t>(chunk)); !wrote) return fail(std::move(wrote).error());
        copied += *got;
    }
}

// The worker's body: client, request, headers, then the body into a new file.
Result<FileResponseRecord, std::string> fetch_response_to_file(const FileResponseJob& job) {
    auto client = build_policy_http_client_for_url(job.url, job.request.timeout, job.request.explicit_deny_private,
                                                   job.request.pin_dns, false, kLabel);
    if (!client) return fail(std::move(client).error());
    HttpRequest request;
    request.method = "GET";
    request.url = job.url;
    auto headers = read_request_headers(job.options);
    if (!headers) return fail(std::move(headers).error());
    if (auto applied = apply_request_headers(request, *headers, kLabel); !applied) return fail(std::move(applied).error());
    auto response = send_http_request(*client, std::move(request));
    if (!response) return fail(std::move(response).error());
    FileResponseRecord record;
    auto joined = joined_headers(response->headers());
    if (!joined) return fail(std::move(joined).error());
    record.headers = std::move(*joined);
    record.status = response->status();
    if (auto declared = response->declared_length(); declared && *declared > job.max_bytes) {
        return fail(std::string(kTooLarge));
    }
    auto published = publish_temp_file_noreplace(
        job.destination,
        [&](CappedWriter& writer) -> Status<std::string> {
            auto copied = copy_body(*response, writer, job.max_bytes);
            if (!copied) return fail(std::move(copied).error());
            record.bytes = *copied;
            return Unit{};
        },
        job.max_bytes);
    if (!published) return fail(std::move(published).error());
    record.path = job.destination;
    return record;
}

Value record_value(const FileResponseRecord& record) {
    DictMap headers;
    for (const auto& [name, value] : record.headers) dict_insert(headers, name, value_string_from_str(value));
    DictMap map;
    dict_insert(map, "bytes", Value::from_int(static_cast<int64_t>(record.bytes)));
    dict_insert(map, "headers", Value::new_dict(std::move(headers)));
    dict_insert(map, "path", value_string_from_str(record.path));
    dict_insert(map, "status", Value::from_int(record.status));
    return Value::new_dict(std::move(map));
}

}  // namespace

WebDataResult web_data_http_get_file_response(std::string_view url, std::string_view destination,
                                              const Value& options) {
    auto json = web_data_json_form(options);
    if (!json) return fail(std::move(json).error());
    if (!json->is(ValueTag::Dict)) return fail(std::string("options must be dictionary"));
    auto request = parse_http_request_options(dict_entries(*json).value_or(std::vector<std::pair<std::string, Value>>{}),
                                              "http_get_file_response");
    if (!request) return fail(std::move(request).error());
    if (request->follow_redirects) {
        return fail(std::string("http_get_file_response requires redirects=none; evaluate hops explicitly"));
    }
    auto max_bytes = read_max_bytes(*json);
    if (!max_bytes) return fail(std::move(max_bytes).error());
    FileResponseJob job{std::string(url), std::string(destination), *request, *json, *max_bytes};
    auto record = run_http_worker_thread<FileResponseRecord>(kLabel, [&job] { return fetch_response_to_file(job); });
    if (!record) return fail(std::move(record).error());
    return record_value(*record);
}

}  // namespace zorv
