// SHA-256 of a CRLF text range after simple or relaxed body
// canonicalisation: trailing empty lines dropped, and in the relaxed form
// runs of spaces and tabs folded.

#include <limits>
#include <memory>

#include "beneath/beneath_digest.hpp"
#include "interpreter/native_functions/crypto/file_reads.hpp"
#include "interpreter/native_functions/crypto/members.hpp"
#include "interpreter/native_functions/io/shared.hpp"

namespace zorv {

namespace {

constexpr size_t kMaxLine = 1048576;

// One computation's state; empty lines are counted, not kept, until a
// non-empty line shows they are not trailing.
struct CanonicalHash {
    bool relaxed = false;
    Sha256Stream digest;
    std::string line;
    std::string folded;
    bool after_cr = false;
    uint64_t pending_empty = 0;
    bool body_seen = false;

    void feed(std::string_view bytes) { digest.update(bytes.data(), bytes.size()); }
};

// A run of spaces and tabs becomes one space before other content and
// nothing at the end of the line.
const std::string& fold_whitespace(const std::string& line, std::string& out) {
    out.clear();
    bool in_run = false;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            in_run = true;
            continue;
        }
        if (in_run) out.push_back(' ');
        in_run = false;
        out.push_back(c);
    }
    return out;
}

// Hashes a completed line, or counts it when it is empty after the mode's
// rule.
std::optional<std::string> canonicalize_line(CanonicalHash& state) {
    const std::string& line = state.relaxed ? fold_whitespace(state.line, state.folded) : state.line;
    if (line.empty()) {
        if (state.pending_empty == std::numeric_limits<uint64_t>::max()) return "canonical empty-line count overflow";
        ++state.pending_empty;
    } else {
        for (; state.pending_empty > 0; --state.pending_empty) state.feed("\r\n");
        state.feed(line);
        state.feed("\r\n");
        state.body_seen = true;
    }
    state.line.clear();
    return std::nullopt;
}

// Splits the bytes into lines at CR LF; a CR or LF on its own is a fault.
std::optional<std::string> take_bytes(CanonicalHash& state, std::span<const uint8_t> bytes) {
    for (uint8_t byte : bytes) {
        if (state.after_cr) {
            if (byte != '\n') return "canonical text range contains a bare carriage return";
            state.after_cr = false;
            if (auto failed = canonicalize_line(state)) return failed;
        } else if (byte == '\r') {
            state.after_cr = true;
        } else if (byte == '\n') {
            return "canonical text range contains a bare line feed";
        } else {
            if (state.line.size() >= kMaxLine) return "canonical text line exceeds 1048576 bytes";
            state.line.push_back(static_cast<char>(byte));
        }
    }
    return std::nullopt;
}

Result<std::string, std::string> canonical_text_sha256(int fd, uint64_t offset, uint64_t count,
                                                       std::string_view mode) {
    if (mode != "simple-crlf" && mode != "relaxed-crlf") return fail(std::string("mode must be relaxed-crlf or simple-crlf"));
    CanonicalHash state;
    state.relaxed = mode == "relaxed-crlf";
    auto failed = read_file_range(fd, offset, count, "requested canonical hash range exceeds file length",
                                  [&state](std::span<const uint8_t> bytes) { return take_bytes(state, bytes); });
    if (failed) return fail(std::move(*failed));
    if (state.after_cr) return fail(std::string("canonical text range ends with a bare carriage return"));
    if (!state.line.empty()) {
        if (auto line_failed = canonicalize_line(state)) return fail(std::move(*line_failed));
    }
    if (!state.relaxed && !state.body_seen) state.feed("\r\n");
    return state.digest.hex_digest();
}

}  // namespace

NativeOutcome sha256_canonical_text_file_range_native(CryptoArgs args) {
    if (args.size() != 4) {
        return native_failure("sha256_canonical_text_file_range requires path, offset, count, and mode arguments");
    }
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Int) || !args[2].is(ValueTag::Int) ||
        !args[3].is(ValueTag::Str)) {
        return native_failure(
            "sha256_canonical_text_file_range requires path (string), offset (int), count (int), and mode (string)");
    }
    int64_t offset = args[1].as_int(), count = args[2].as_int();
    if (offset < 0 || count < 0) {
        return native_failure("sha256_canonical_text_file_range offset and count must be non-negative");
    }
    const std::string& path = args[0].text();
    auto failure = [&](const std::string& error) {
        return crypto_error_object("Failed to canonically hash " + std::to_string(count) + " bytes at offset " +
                                   std::to_string(offset) + " in '" + path + "': " + error);
    };
    auto file = open_for_digest(path);
    if (!file) return failure(file.error());
    auto digest = canonical_text_sha256(file->get(), static_cast<uint64_t>(offset), static_cast<uint64_t>(count),
                                        args[3].text());
    if (!digest) return failure(digest.error());
    return value_string_from_owned(std::move(digest.value()));
}

}  // namespace zorv
