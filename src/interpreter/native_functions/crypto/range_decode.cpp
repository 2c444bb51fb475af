/*
 * Turns a byte range of an open descriptor into a dictionary describing its decoded content.
 * Limits, charset label and encoding name are checked before the first read; the range then goes
 * in pieces through one transfer decoder into an accumulator, which counts, hashes and inspects
 * the bytes and, when a charset was asked for, passes them on to be converted and summarised a
 * second time as UTF-8. Decoders and validators keep state between pieces, so both finish steps
 * must run after the last piece and before the record is built. The first error ends the call and
 * no partial record is returned.
 */
#include "interpreter/native_functions/crypto/range_decode.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <vector>

#include "builtins/charset.hpp"
#include "interpreter/native_functions/crypto/stream_io.hpp"
#include "interpreter/native_functions/crypto/range_decode_transfer.hpp"
#include "builtins/native_conversions.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// Ceilings on what a request may ask for, not defaults: a larger value is refused rather than
// clamped. The first is 64 * 1024 * 1024 bytes.
constexpr uint64_t kMaxOutputBytes = 67108864;
constexpr uint64_t kMaxPrefixBytes = 4096;
constexpr size_t kPieceBytes = 65536;
constexpr size_t kReadBufferBytes = 8192;
// Pending bytes reach the charset decoder once 65536 have gathered, and the last 16 stay behind
// for a later batch or the final step. With exactly 65536 pending, 65520 are decoded, in steps of
// 16384, 16384, 16384 and 16368.
constexpr size_t kWhatwgBatchBytes = 65536;
constexpr size_t kWhatwgHeldBack = 16;
constexpr size_t kWhatwgStepBytes = 16384;

const std::string kCharsetInvalid = "charset input is invalid for the selected charset";

// A stream that never started counts as complete, so empty input is valid UTF-8. Otherwise no
// sequence may still be waiting for continuation bytes.
bool utf8_complete(const Utf8Validator& v) { return !v.started || (v.valid && v.remaining == 0); }

// Prefix, digest and flags of one stream of bytes; its size is counted
// apart, under its limit.
struct ByteSummary {
    uint64_t size = 0;
    std::vector<uint8_t> prefix;
    Sha256Stream digest;
    bool ascii = true;
    bool contains_nul = false;

    // Leaves `size` alone: callers run add_bounded first, so bytes that break the limit are
    // neither hashed nor stored.
    void take(std::span<const uint8_t> bytes, uint64_t prefix_limit) {
        // Room left in the prefix, zero once it is full. With a limit of 10 and 8 bytes held, a
        // 5-byte piece adds 2.
        size_t room = prefix_limit > prefix.size() ? static_cast<size_t>(prefix_limit - prefix.size()) : 0;
        prefix.insert(prefix.end(), bytes.begin(), bytes.begin() + std::min(room, bytes.size()));
        for (uint8_t byte : bytes) {
            // Both flags are sticky: one high byte clears `ascii` for good and one zero byte sets
            // `contains_nul`. An empty stream stays ASCII and free of NUL.
            ascii = ascii && byte < 0x80;
            contains_nul = contains_nul || byte == 0;
        }
        digest.update(bytes);
    }
};

// Grows a count under a limit, wording the two ways it can fail.
std::optional<std::string> add_bounded(uint64_t& total, size_t more, uint64_t limit, const char* what) {
    // Tested before the addition because unsigned arithmetic would wrap to a small total and slip
    // under the limit.
    if (total > UINT64_MAX - more) return std::string(what) + " output length overflow";
    total += more;
    // A total equal to the limit passes. On failure the count has already grown, so the caller
    // must give up and not go on using it.
    if (total > limit) {
        return std::string(what) + " output exceeds configured limit of " + std::to_string(limit) + " bytes";
    }
    return std::nullopt;
}

// The text side: the decoded bytes read in a charset, summarised as UTF-8.
class CharsetOutput {
public:
    CharsetOutput(CharsetChoice choice, uint64_t limit, uint64_t prefix_limit)
        : choice_(std::move(choice)), limit_(limit), prefix_limit_(prefix_limit) {}

    // Opens the decoder a Whatwg choice needs; false when there is none.
    bool open() {
        if (choice_.kind != CharsetKind::Whatwg) return true;
        decoder_ = WhatwgDecoder::open(choice_.name);
        return decoder_ != nullptr;
    }

    // Called once per non-empty decoded piece, in input order. The first three kinds handle the
    // piece at once; Whatwg input may only be queued here, so its errors can surface in a later
    // call or in finish.
    std::optional<std::string> convert(std::span<const uint8_t> bytes) {
        switch (choice_.kind) {
            case CharsetKind::UsAscii:
                // The whole piece is checked before any of it is appended, so a bad piece adds
                // nothing to the summary.
                for (uint8_t byte : bytes) {
                    if (byte >= 0x80) return kCharsetInvalid;
                }
                return append(bytes);
            case CharsetKind::Latin1: {
                text_.clear();
                // A Latin-1 byte is its own code point, so no input is invalid here. Bytes from
                // 0x80 up grow to two, 0xE9 becoming C3 A9, and the text can therefore pass the
                // limit although the decoded bytes did not.
                for (uint8_t byte : bytes) utf8_append(text_, byte);
                return append_text();
            }
            case CharsetKind::Utf8:
                for (uint8_t byte : bytes) {
                    // The validator outlives the call, so a character split between two pieces is
                    // accepted. A sequence cut off at the very end shows only in finish.
                    validator_.push_byte(byte);
                    if (!validator_.valid) return kCharsetInvalid;
                }
                return append(bytes);
            case CharsetKind::Whatwg:
                pending_.insert(pending_.end(), bytes.begin(), bytes.end());
                if (pending_.size() < kWhatwgBatchBytes) return std::nullopt;
                return decode_pending(pending_.size() - kWhatwgHeldBack, false);
        }
        return std::nullopt;
    }

    // Must follow the last convert. Whatwg still has queued bytes to decode, and UTF-8 may have an
    // unfinished sequence; the other two kinds carry nothing over between pieces.
    std::optional<std::string> finish() {
        if (choice_.kind == CharsetKind::Whatwg) return decode_pending(pending_.size(), true);
        if (choice_.kind == CharsetKind::Utf8 && !utf8_complete(validator_)) return kCharsetInvalid;
        return std::nullopt;
    }

    // Moves the prefix out of the summary, so it can run only once and only after finish.
    void fill(DictMap& record) {
        dict_insert(record, "charset", value_string_from_str(choice_.name));
        dict_insert(record, "utf8_bytes", Value::from_int(static_cast<int64_t>(summary_.size)));
        dict_insert(record, "utf8_sha256", value_string_from_owned(summary_.digest.hex_digest()));
        dict_insert(record, "utf8_prefix", value_bytes(std::move(summary_.prefix)));
        dict_insert(record, "text_ascii", Value::from_bool(summary_.ascii));
        dict_insert(record, "text_contains_nul", Value::from_bool(summary_.contains_nul));
    }

private:
    // Decodes the first `size` pending bytes in steps small enough that one
    // step's text stays within 64 KiB.
    std::optional<std::string> decode_pending(size_t size, bool last) {
        size_t done = 0;
        // The body runs at least once, so a finish with nothing pending still gives the decoder
        // its final step.
        do {
            size_t step = std::min(kWhatwgStepBytes, size - done);
            // Only the last step of the last batch is marked final; earlier ones leave the decoder
            // free to carry an incomplete character into the next step.
            bool final_step = last && done + step == size;
            text_.clear();
            if (!decoder_->decode(std::span(pending_.data() + done, step), final_step, text_)) return kCharsetInvalid;
            done += step;
            if (auto error = append_text()) return error;
        } while (done < size);
        // Drops the decoded front and keeps the held-back tail, which the next batch continues
        // from. An error returns before this, leaving the queue as it was, since the call ends
        // there.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        return std::nullopt;
    }

    std::optional<std::string> append_text() {
        return append(std::span(reinterpret_cast<const uint8_t*>(text_.data()), text_.size()));
    }

    // The one way into the text summary, so the output limit covers all charset kinds alike and
    // counts UTF-8 bytes, not input bytes.
    std::optional<std::string> append(std::span<const uint8_t> text) {
        if (auto error = add_bounded(summary_.size, text.size(), limit_, "charset")) return error;
        summary_.take(text, prefix_limit_);
        return std::nullopt;
    }

    CharsetChoice choice_;
    uint64_t limit_;
    uint64_t prefix_limit_;
    // Null unless the choice is Whatwg and open succeeded; decode_pending uses it unchecked, so
    // open must come before any bytes.
    std::unique_ptr<WhatwgDecoder> decoder_;
    std::vector<uint8_t> pending_;
    // Scratch for one conversion, cleared before each use. append_text hands out a view into it,
    // which is finished with before the next clear.
    std::string text_;
    Utf8Validator validator_;
    ByteSummary summary_;
};

// The accumulator of one call, over the transfer-decoded bytes.
class RangeDecodeState {
public:
    RangeDecodeState(uint64_t limit, uint64_t prefix_limit) : limit_(limit), prefix_limit_(prefix_limit) {}

    // The limit is checked first, then the bytes are summarised, then converted, so a decoded-size
    // error wins over a charset error in the same piece. Empty pieces are normal: a base64 piece
    // may hold only white space or part of a quartet.
    std::optional<std::string> take(std::span<const uint8_t> bytes) {
        if (bytes.empty()) return std::nullopt;
        if (auto error = add_bounded(summary_.size, bytes.size(), limit_, "decoded")) return error;
        summary_.take(bytes, prefix_limit_);
        // Only observed here: invalid UTF-8 makes `utf8_valid` false in the record but does not
        // fail the call.
        for (uint8_t byte : bytes) validator_.push_byte(byte);
        if (text_) return text_->convert(bytes);
        return std::nullopt;
    }

    // Handed out by reference so the caller can build the text side in place. That has to happen
    // before the first take, or the text would miss the bytes already seen.
    std::optional<CharsetOutput>& text() { return text_; }
    const ByteSummary& summary() const { return summary_; }

    // Call once, after a successful decode: it moves the prefix out. `input_bytes` can repeat the
    // requested count because a short read would have been an error.
    Value record(const RangeDecodeRequest& request, size_t longest_line) {
        DictMap record;
        dict_insert(record, "schema",
                    value_string_from_str(text_ ? "zorv.file.text_decode.v1" : "zorv.file.decode.v1"));
        dict_insert(record, "encoding", value_string_from_str(request.encoding));
        dict_insert(record, "input_bytes", Value::from_int(static_cast<int64_t>(request.count)));
        dict_insert(record, "output_bytes", Value::from_int(static_cast<int64_t>(summary_.size)));
        dict_insert(record, "sha256", value_string_from_owned(summary_.digest.hex_digest()));
        dict_insert(record, "prefix", value_bytes(std::move(summary_.prefix)));
        dict_insert(record, "ascii", Value::from_bool(summary_.ascii));
        dict_insert(record, "contains_nul", Value::from_bool(summary_.contains_nul));
        dict_insert(record, "utf8_valid", Value::from_bool(utf8_complete(validator_)));
        dict_insert(record, "max_input_line_bytes", Value::from_int(static_cast<int64_t>(longest_line)));
        if (text_) text_->fill(record);
        return Value::new_dict(std::move(record));
    }

private:
    uint64_t limit_;
    uint64_t prefix_limit_;
    ByteSummary summary_;
    Utf8Validator validator_;
    std::optional<CharsetOutput> text_;
};

// One transfer decoder behind a common face.
class TransferDecoder {
public:
    enum class Kind { Identity, Base64, QuotedPrintable };
    explicit TransferDecoder(Kind kind) : kind_(kind) {}

    // Appends to `out` without clearing it; the caller empties it between pieces.
    std::optional<std::string> push(std::span<const uint8_t> input, std::vector<uint8_t>& out) {
        switch (kind_) {
            case Kind::Identity: out.insert(out.end(), input.begin(), input.end()); return std::nullopt;
            case Kind::Base64: return base64_.push(input, out);
            case Kind::QuotedPrintable: return quoted_.push(input, out);
        }
        return std::nullopt;
    }
    std::optional<std::string> finish() {
        if (kind_ == Kind::Base64) return base64_.finish();
        if (kind_ == Kind::QuotedPrintable) return quoted_.finish();
        return std::nullopt;
    }
    // Complete only after finish, which closes a last line that has no line ending. Identity input
    // has no lines to measure and reports 0.
    size_t longest_line() const {
        if (kind_ == Kind::Base64) return base64_.longest_line();
        if (kind_ == Kind::QuotedPrintable) return quoted_.longest_line();
        return 0;
    }

private:
    Kind kind_;
    Base64RangeDecoder base64_;
    QuotedPrintableRangeDecoder quoted_;
};

// Names match exactly, case included, so "Base64" is refused.
std::optional<TransferDecoder::Kind> transfer_kind(std::string_view name) {
    if (name == "identity") return TransferDecoder::Kind::Identity;
    if (name == "base64") return TransferDecoder::Kind::Base64;
    if (name == "quoted-printable") return TransferDecoder::Kind::QuotedPrintable;
    return std::nullopt;
}

// Reads the range piece by piece through the decoder into the state.
std::optional<std::string> decode_range(int fd, const RangeDecodeRequest& request, TransferDecoder& decoder,
                                        RangeDecodeState& state) {
    // An empty range succeeds without seeking, reading or running the finish steps, and gives a
    // record with zero sizes.
    if (request.count == 0) return std::nullopt;
    if (::lseek(fd, static_cast<off_t>(request.offset), SEEK_SET) < 0) return io_error_text(errno);
    BufferedReader reader(fd, kReadBufferBytes);
    std::vector<uint8_t> piece(kPieceBytes);
    std::vector<uint8_t> decoded;
    for (uint64_t left = request.count; left > 0;) {
        // The last piece shrinks to what is left, so bytes after the range never reach the
        // decoder. A count of 100000 is taken as 65536 and then 34464.
        std::span<uint8_t> want(piece.data(), static_cast<size_t>(std::min<uint64_t>(left, kPieceBytes)));
        switch (reader.read_exact(want)) {
            case ExactRead::Filled: break;
            case ExactRead::EndOfInput: return std::string("requested decode range exceeds file length");
            case ExactRead::Failed: return io_error_text(reader.error());
        }
        decoded.clear();
        auto fault = decoder.push(want, decoded);
        // What decoded before a fault is judged first: its limit errors
        // come earlier in the input.
        if (auto error = state.take(decoded)) return error;
        if (fault) return fault;
        left -= want.size();
    }
    // The transfer decoder finishes first, so a truncated encoding is reported ahead of an
    // incomplete character. Its finish yields no bytes, so the text side already has all its
    // input.
    if (auto error = decoder.finish()) return error;
    if (state.text()) return state.text()->finish();
    return std::nullopt;
}

Result<Value, std::string> decode_open_range(int fd, const RangeDecodeRequest& request) {
    if (request.max_output_bytes > kMaxOutputBytes) {
        return fail("max_output_bytes exceeds " + std::to_string(kMaxOutputBytes) + " bytes");
    }
    if (request.prefix_bytes > kMaxPrefixBytes) {
        return fail("prefix_bytes exceeds " + std::to_string(kMaxPrefixBytes) + " bytes");
    }
    RangeDecodeState state(request.max_output_bytes, request.prefix_bytes);
    if (request.charset) {
        auto choice = charset_label_lookup(*request.charset);
        if (!choice) return fail(std::move(choice).error());
        // The text side gets the same two limits but counts for itself: decoded bytes and UTF-8
        // bytes may each reach the maximum.
        state.text().emplace(std::move(choice).value(), request.max_output_bytes, request.prefix_bytes);
        if (!state.text()->open()) return fail(std::string("decode_charset label is unsupported"));
    }
    auto kind = transfer_kind(request.encoding);
    if (!kind) return fail(std::string("encoding must be identity, base64, or quoted-printable"));
    TransferDecoder decoder(*kind);
    if (auto error = decode_range(fd, request, decoder, state)) return fail(std::move(*error));
    return state.record(request, decoder.longest_line());
}

}  // namespace

Result<Value, std::string> decode_file_range(int fd, const RangeDecodeRequest& request) {
    // Has to be a named local: a temporary would close the descriptor at the end of this
    // statement, before the range is read.
    FileDescriptor owned(fd);
    return decode_open_range(fd, request);
}

}  // namespace zorv
