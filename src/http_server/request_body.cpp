// Request bodies of script servers; see the header for the contract.
#include "http_server/request_body.hpp"

#include <algorithm>
#include <cerrno>

#include "http_server/streaming_response.hpp"
#include "interpreter/value_ops.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// Reads ordinary request bodies into memory and takes an upload request through its two script
// calls. upload_refusal comes first and gives either nothing, meaning go on, or the answer to send
// instead. finish_upload_route then takes the stored file or the failure, adds the file's details
// to the request dictionary, calls the handler, removes the file and answers. Both reach script
// code through the runtime passed in, and a call that fails in either becomes a plain 500. Read
// and storage failures share one mapping to a status, which goes through the upload store's
// errors.
constexpr size_t kFirstBodyBuffer = 64 * 1024;

UploadStoreError as_store_error(BodyFailure failure) {
    switch (failure) {
        case BodyFailure::TooLarge: return UploadStoreError::TooLarge;
        case BodyFailure::TimedOut: return UploadStoreError::TimedOut;
        case BodyFailure::BadRequest: return UploadStoreError::BadRequest;
        case BodyFailure::SpoolRejected: return UploadStoreError::Internal;
        case BodyFailure::StorageFailed: return UploadStoreError::InsufficientStorage;
    }
    // Catches a value that no case names, so the function still returns an error.
    return UploadStoreError::Internal;
}

HttpServerResponse internal_error() { return http_fixed_response(500, "Internal Server Error"); }

// The dictionary with one key set: a plain Dict in place, any other kind
// rebuilt from its entries first.
Value with_key(Value dict, std::string_view key, Value value) {
    if (!dict.is(ValueTag::Dict)) {
        DictMap map;
        // If the value has no entries to give, it is dropped and the result holds just the new
        // key.
        if (auto entries = dict_entries(dict)) {
            for (auto& [name, entry] : *entries) dict_insert(map, name, std::move(entry));
        }
        dict = Value::new_dict(std::move(map));
    }
    dict_insert(dict.mut_dict(), key, std::move(value));
    return dict;
}

// A copy of the top level, so what authorize changes is not what the
// handler sees.
Value shallow_copy(const Value& dict) {
    DictMap map;
    if (auto entries = dict_entries(dict)) {
        for (auto& [name, entry] : *entries) dict_insert(map, name, std::move(entry));
    }
    return Value::new_dict(std::move(map));
}

Value upload_artifact_value(const StoredUpload& stored) {
    DictMap map;
    // The handler gets the path as text; finish_upload_route removes the file by stored->path, not
    // by this string.
    dict_insert(map, "path", value_string_from_owned(lossy_utf8_text(stored.path)));
    dict_insert(map, "bytes", Value::from_int(static_cast<int64_t>(stored.bytes)));
    dict_insert(map, "sha256", value_string_from_str(stored.sha256_hex));
    dict_insert(map, "schema_version", value_string_from_str("zorv.http.upload-artifact.v1"));
    return Value::new_dict(std::move(map));
}

}  // namespace

HttpServerResponse body_failure_response(BodyFailure failure) {
    UploadStoreError error = as_store_error(failure);
    return http_fixed_response(upload_store_error_status(error), upload_store_error_reason(error));
}

// Fills a buffer that doubles as data arrives, so a large declared length alone does not reserve
// its full size. A declared 100000 starts with 65536 bytes and grows to 100000, not 131072,
// because the bound caps it.
Result<std::vector<uint8_t>, BodyFailure> read_request_body_limited(const HttpServerBodyReader& reader,
                                                                   std::optional<uint64_t> declared_length) {
    if (declared_length && *declared_length > kMaxRequestBodyBytes) return fail(BodyFailure::TooLarge);
    // One byte over the limit shows an undeclared body that is too long.
    const uint64_t bound = declared_length ? *declared_length : kMaxRequestBodyBytes + 1;
    std::vector<uint8_t> body(static_cast<size_t>(std::min<uint64_t>(bound, kFirstBodyBuffer)));
    size_t total = 0;
    while (total < bound) {
        // Without a declared length the buffer doubles up to 8388608, and the last step adds the
        // single extra byte that exposes an oversized body.
        if (total == body.size()) body.resize(static_cast<size_t>(std::min<uint64_t>(bound, body.size() * 2)));
        auto got = reader(std::span<uint8_t>(body.data() + total, body.size() - total));
        if (!got) {
            int code = got.error();
            bool timed_out = code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT;
            return fail(timed_out ? BodyFailure::TimedOut : BodyFailure::BadRequest);
        }
        // A read of zero bytes is the end of the body; whether it came too early is judged after
        // the loop.
        if (*got == 0) break;
        total += *got;
    }
    // Cuts off the unfilled tail, which would otherwise reach the handler as zero bytes.
    body.resize(total);
    if (total > kMaxRequestBodyBytes) return fail(BodyFailure::TooLarge);
    // The bound stops reading at the declared length, so a mismatch here means the body ended
    // short.
    if (declared_length && *declared_length != total) return fail(BodyFailure::BadRequest);
    return body;
}

// Only a Bool true lets the request through. A raised error, or a result that is neither Bool nor
// HttpResponse, ends in a 500 instead of counting as consent.
std::optional<HttpServerResponse> upload_refusal(const HttpUploadRoute& route, const Value& request_dict,
                                                 const HttpRouteRuntime& runtime) {
    auto verdict = runtime.call(route.authorize_function, shallow_copy(request_dict));
    if (!verdict) return internal_error();
    if (verdict->is(ValueTag::Bool)) {
        if (verdict->as_bool()) return std::nullopt;
        return http_fixed_response(403, "Forbidden");
    }
    if (verdict->is(ValueTag::HttpResponse)) return http_response_value_to_server(*verdict);
    return internal_error();
}

void finish_upload_route(HttpServerRequestPtr request, const HttpUploadRoute& route, Value request_dict,
                         Result<StoredUpload, BodyFailure> stored, const HttpRouteRuntime& runtime) {
    // With nothing stored there is no file to remove, and the handler is not called.
    if (!stored) {
        (void)http_respond(std::move(request), body_failure_response(stored.error()));
        return;
    }
    // Replaces the "preflight" mode that authorize saw.
    request_dict = with_key(std::move(request_dict), "body_mode", value_string_from_str("private_spool"));
    request_dict = with_key(std::move(request_dict), "body_artifact", upload_artifact_value(*stored));

    // The result is kept, not sent, until the file is gone; a handler that raised still has its
    // file removed first.
    auto result = runtime.call(route.handler_function, std::move(request_dict));
    // The file lives only while the handler runs: a streaming answer
    // cannot read it later.
    if (!remove_upload_artifact(stored->path)) {
        (void)http_respond(std::move(request), internal_error());
        return;
    }
    if (result && result->is(ValueTag::HttpResponse)) {
        (void)http_respond(std::move(request), http_response_value_to_server(*result));
    } else if (result && result->is(ValueTag::HttpStreamingResponse)) {
        write_streaming_route_response(std::move(request), *result, runtime);
    } else {
        (void)http_respond(std::move(request), internal_error());
    }
}

}  // namespace zorv
