// The request as the hash sees it, and the cassette store: one
// "{hash}.json" per exchange, read afresh on every lookup and published
// whole through a synced staging file and a rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "support/ascii_case.hpp"
#include "builtins/json.hpp"
#include "builtins/numbers.hpp"
#include "interpreter/native_functions/crypto/shared.hpp"
#include "interpreter/native_functions/http/ai/ai.hpp"
#include "interpreter/native_functions/http/ai/cassette_file.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {
namespace {

using Json = nlohmann::ordered_json;

// The hash alone names the file, so record_ai_cassette and replay_ai_cassette must both build the
// path here. A hash of "ab12" in directory "tapes" gives "tapes/ab12.json".
std::string cassette_path(std::string_view dir, std::string_view hash) {
    return (std::filesystem::path(std::string(dir)) / (std::string(hash) + ".json")).string();
}

// Opening shared by the replay errors for a file that was read but cannot be used; the caller
// appends the reason right after the closing quote.
std::string quoted_path(std::string_view surface, std::string_view path) {
    return std::string(surface) + " failed: cassette '" + std::string(path) + "'";
}

// The options' headers as the hash covers them: credential-like names
// left out, names lower-cased, sorted by name then value.
Value normalized_headers(const AiOptions& options) {
    // A list rather than a map, so a header name given twice keeps both values.
    HttpHeaderList kept;
    for (const auto& [name, value] : options.headers) {
        if (!is_redacted_header(name)) kept.emplace_back(ascii_lower_text(name), value);
    }
    // Pairs compare by name and then by value, so the order in which the options give their
    // headers cannot change the hash. "X-B: 2" before "x-a: 1" comes out as x-a, x-b, the same as
    // the other way round.
    std::sort(kept.begin(), kept.end());
    std::vector<Value> items;
    items.reserve(kept.size());
    for (auto& [name, value] : kept) {
        DictMap header;
        dict_insert(header, "name", value_string_from_owned(std::move(name)));
        dict_insert(header, "value", value_string_from_owned(std::move(value)));
        items.push_back(Value::new_dict(std::move(header)));
    }
    return value_array(std::move(items));
}

// Gives the file's bytes, or the system's error text. Each chunk is appended by its length, so
// zero bytes in the file survive. A 200000-byte file needs at least four reads, and a further read
// of 0 marks the end.
Result<std::string, std::string> read_whole_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::string(std::strerror(errno)));
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal that arrives before any data is not a failure, so the read is simply tried
        // again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // The error text is taken before the close, because close may overwrite errno.
            std::string error = std::strerror(errno);
            ::close(fd);
            return fail(std::move(error));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

Value stored_headers_to_dict(const std::vector<std::pair<std::string, std::string>>& headers) {
    DictMap map;
    for (const auto& [name, value] : headers) dict_insert(map, name, value_string_from_str(value));
    return Value::new_dict(std::move(map));
}

// Every text of the stored request with the request's secrets replaced, so
// a key that reached the body or the endpoint is not kept in the clear.
Json redacted_json(const Json& value, const AiOptions& options) {
    // Strings are the only leaves that can hold a secret, so numbers, booleans and null fall
    // through to the last line and are copied unchanged.
    if (value.is_string()) return redact_ai_secrets(value.get<std::string>(), options, false);
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value) out.push_back(redacted_json(item, options));
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, item] : value.items()) {
            // Keys are redacted as well as values, since a request body may use arbitrary text as
            // a key.
            out[redact_ai_secrets(key, options, false)] = redacted_json(item, options);
        }
        return out;
    }
    return value;
}

// The normalized request as the JSON member the cassette stores.
Result<Json, std::string> normalized_json(const Value& normalized) {
    auto text = value_to_json_string(normalized);
    if (!text) return fail(std::move(text).error());
    try {
        return Json::parse(text.value());
    } catch (const Json::exception& error) {
        return fail(std::string(error.what()));
    }
}

std::string staging_name() {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One engine per thread, seeded on first use, so concurrent recordings draw names without a
    // lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
    std::string name = ".zorv-ai-cassette-";
    // Six picks from 62 characters give about 57 billion names, so collisions are rare;
    // create_staging_file handles those that do occur.
    for (int i = 0; i < 6; ++i) name.push_back(kAlphabet[pick(engine)]);
    return name;
}

// Plain data with no destructor: whoever receives it must close fd and either rename or unlink
// path, as publish_cassette does on each of its exits.
struct StagingFile {
    int fd = -1;
    std::string path;
};

// A fresh name is drawn until one does not exist yet.
Result<StagingFile, std::string> create_staging_file(const std::string& dir) {
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // The staging file sits in the cassette directory itself, because rename cannot move a
        // file across file systems.
        std::string path = (std::filesystem::path(dir) / staging_name()).string();
        // O_EXCL makes the existence test and the creation one step, so two writers can never
        // share a staging file. Mode 0600 keeps the recorded exchange readable by its owner only.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return StagingFile{fd, std::move(path)};
        // Only a taken name is worth another draw; a missing directory or a denied permission
        // would fail the same way each time.
        if (errno != EEXIST) return fail(std::string(std::strerror(errno)));
    }
    return fail(std::string("no unused staging name was found"));
}

// The whole buffer, then a sync, so the rename never publishes a cassette
// whose bytes are not yet on disk.
Status<std::string> write_and_sync(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return fail(std::string(std::strerror(errno)));
        // A write may take only part of the buffer, so the view shrinks by what was accepted and
        // the loop sends the rest.
        text.remove_prefix(static_cast<size_t>(put));
    }
    if (::fsync(fd) != 0) return fail(std::string(std::strerror(errno)));
    return Unit{};
}

// Creates, fills and syncs the staging file, then renames it over the target. A reader sees either
// the old cassette or the complete new one, and an existing cassette with the same hash is
// replaced. Each failure after creation closes and unlinks the staging file, so none is left
// behind.
Status<std::string> publish_cassette(std::string_view surface, const std::string& dir, const std::string& target,
                                     std::string_view text) {
    std::string name(surface);
    auto staging = create_staging_file(dir);
    if (!staging) return fail(name + " failed: could not create AI cassette staging file: " + staging.error());
    auto [fd, staging_path] = std::move(staging).value();
    if (auto written = write_and_sync(fd, text); !written) {
        ::close(fd);
        ::unlink(staging_path.c_str());
        return fail(name + " failed: could not write AI cassette '" + staging_path + "': " + written.error());
    }
    if (::rename(staging_path.c_str(), target.c_str()) != 0) {
        // Saved first, since the close and unlink below can change errno.
        std::string error = std::strerror(errno);
        ::close(fd);
        ::unlink(staging_path.c_str());
        return fail(name + " failed: could not finalize AI cassette '" + target + "': " + error);
    }
    ::close(fd);
    return Unit{};
}

}  // namespace

// Every field put in here feeds the hash and therefore the cassette's file name, so adding,
// dropping or reshaping one makes existing cassettes unfindable. The endpoint is trimmed so stray
// spaces around it do not produce a different hash.
Value normalize_ai_request(const AiOptions& options, const Value& body) {
    DictMap map;
    dict_insert(map, "_hash_version", Value::from_int(1));
    dict_insert(map, "endpoint", value_string_from_str(trim_unicode_space(options.endpoint)));
    dict_insert(map, "model", value_string_from_str(options.model));
    dict_insert(map, "headers", normalized_headers(options));
    dict_insert(map, "body", body);
    return Value::new_dict(std::move(map));
}

// Hashes the serialized JSON bytes, before any redaction. The Value passed in should be the one
// from normalize_ai_request, and the same one should go to record_ai_cassette.
Result<std::string, std::string> hash_normalized_ai_request(const Value& normalized) {
    auto text = value_to_json_string(normalized);
    if (!text) return fail(std::move(text).error());
    const std::string& json = text.value();
    return sha256_hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
}

Result<CassetteLookup, std::string> replay_ai_cassette(std::string_view surface, std::string_view dir,
                                                       std::string_view hash) {
    std::string path = cassette_path(dir, hash);
    struct stat info{};
    // A path that cannot be examined yields an empty lookup rather than an error, which is how the
    // caller learns that nothing is recorded. Once stat succeeds, each later problem with the file
    // is an error.
    if (::stat(path.c_str(), &info) != 0) return CassetteLookup{};
    auto text = read_whole_file(path);
    if (!text) {
        return fail(std::string(surface) + " failed: kind:\"replay_miss\" cassette '" + path +
                    "' could not be read: " + text.error());
    }
    auto stored = read_stored_ai_cassette(text.value());
    if (!stored) return fail(quoted_path(surface, path) + " was not valid JSON (" + stored.error() + ")");
    // Version is tested before the hash, so a cassette of another format is reported as such and
    // not as a mismatch.
    if (stored->version != 1) {
        return fail(quoted_path(surface, path) + " has unsupported version " + std::to_string(stored->version));
    }
    // The hash inside the file must agree with the one in its name, which catches a cassette that
    // was copied or renamed to another hash.
    if (stored->hash != hash) {
        return fail(quoted_path(surface, path) + " hash mismatch (expected " + std::string(hash) + ", found " +
                    stored->hash + ")");
    }
    AiProviderResponse response;
    response.headers = stored_headers_to_dict(stored->headers);
    response.body_text = std::move(stored->body);
    // A body that does not decode is still a successful replay: the reason goes into
    // decode_failure and json stays unset, the state exchange in chat.cpp turns into a decode
    // error.
    auto decoded = decode_ai_response_body(response.body_text, response.headers);
    if (decoded) {
        response.json = std::move(decoded).value();
    } else {
        response.decode_failure = std::move(decoded).error();
    }
    response.status = stored->status;
    return CassetteLookup{std::move(response)};
}

Status<std::string> record_ai_cassette(std::string_view surface, std::string_view dir, std::string_view hash,
                                       const Value& normalized, const AiOptions& options, int64_t status,
                                       const Value& headers, std::string_view body_text) {
    std::string name(surface);
    std::string directory(dir);
    std::error_code made;
    // An existing directory is not an error here, and the error_code overload reports failures
    // without throwing.
    std::filesystem::create_directories(directory, made);
    if (made) {
        return fail(name + " failed: could not create AI cassette directory '" + directory + "': " + made.message());
    }
    auto request = normalized_json(normalized);
    if (!request) return fail(name + " failed: cassette request serialization error: " + request.error());
    StoredAiCassette cassette;
    // The hash is stored as given while the request below is redacted, so hashing the stored
    // request again need not reproduce it.
    cassette.hash = std::string(hash);
    cassette.surface = name;
    cassette.endpoint = redact_ai_secrets(trim_unicode_space(options.endpoint), options, false);
    cassette.model = redact_ai_secrets(options.model, options, false);
    cassette.normalized = redacted_json(request.value(), options);
    cassette.status = status;
    if (auto entries = value_to_dict_map(headers)) {
        for (const auto& [header, value] : *entries) {
            // Header values that are not strings are left out. A credential-like header keeps its
            // name but loses its whole value; other values only have known secrets replaced.
            if (!value.is(ValueTag::Str)) continue;
            cassette.headers.emplace_back(header, is_redacted_header(header)
                                                      ? std::string("[redacted]")
                                                      : redact_ai_secrets(value.text(), options, false));
        }
    }
    cassette.body = redact_ai_secrets(body_text, options, false);
    auto text = write_stored_ai_cassette(cassette);
    if (!text) return fail(name + " failed: cassette serialization error: " + text.error());
    return publish_cassette(surface, directory, cassette_path(dir, hash), text.value());
}

}  // namespace zorv
