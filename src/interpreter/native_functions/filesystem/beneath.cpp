// The rooted natives and the bounded listings: argument decoding here, the
// work in the beneath modules.
#include "interpreter/native_functions/filesystem/beneath.hpp"

#include "beneath/beneath.hpp"
#include "beneath/beneath_listing.hpp"
#include "beneath/beneath_read.hpp"
#include "beneath/beneath_write.hpp"
#include "files/confined_path.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

using Args = std::span<const Value>;
using Kind = BeneathErrorKind;

// True only if the count and every kind match in order. For {Str, Str, Int}, two strings and an
// integer pass, while two strings alone fail on the count.
bool kinds_are(Args args, std::initializer_list<ValueTag> tags) {
    // Must come before the loop, which indexes args without a bounds check of its own.
    if (args.size() != tags.size()) return false;
    size_t i = 0;
    for (ValueTag tag : tags) {
        if (!args[i++].is(tag)) return false;
    }
    return true;
}

// The readers deliver file contents in a std::string; this copies them byte for byte, embedded
// zeros included, into a Bytes value.
Value bytes_value(const std::string& data) { return value_bytes(std::vector<uint8_t>(data.begin(), data.end())); }

// Builds the two-entry answer for digests and copies. size_first settles only which key is
// inserted first: the three-argument digest puts bytes ahead of sha256, while sha256_native and
// copy_native put it after.
Value receipt_value(const DigestReceipt& receipt, bool size_first) {
    DictMap map;
    if (size_first) dict_insert(map, "bytes", Value::from_int(static_cast<int64_t>(receipt.bytes)));
    dict_insert(map, "sha256", value_string_from_str(receipt.sha256));
    if (!size_first) dict_insert(map, "bytes", Value::from_int(static_cast<int64_t>(receipt.bytes)));
    return Value::new_dict(std::move(map));
}

// Keeps the order of the listing, which matters because the callers take the last name as the
// cursor for the next page.
Value names_value(const std::vector<std::string>& names) {
    std::vector<Value> items;
    items.reserve(names.size());
    for (const std::string& name : names) items.push_back(value_string_from_str(name));
    return value_array(std::move(items));
}

// The three-argument readers: root, relative_path, max_bytes.
NativeOutcome three_argument_read(std::string_view name, Args args) {
    // The count is tested apart from the kinds so that each mistake gets its own message;
    // kinds_are alone would merge them.
    if (args.size() != 3) return native_failure(std::string(name) + " requires root, relative_path, and max_bytes arguments");
    if (!kinds_are(args, {ValueTag::Str, ValueTag::Str, ValueTag::Int})) {
        return native_failure(std::string(name) +
                              " requires root (string), relative_path (string), and max_bytes (int) arguments");
    }
    const std::string& root = args[0].text();
    const std::string& path = args[1].text();
    int64_t max_bytes = args[2].as_int();
    bool prefix = name == kPrefixLabel;
    // Negative limits must stop here, before the cast to unsigned below: -1 would turn into
    // 18446744073709551615, in effect no limit. Zero passes this test and is left to the body.
    if (max_bytes < 0) {
        if (prefix) return native_failure(beneath_error(kPrefixLabel, Kind::InvalidMaxBytes, "max_bytes must be non-negative"));
        return native_failure(beneath_error(kReadLabel, Kind::InvalidMaxBytes, "max_bytes must be between 1 and 8388608"));
    }
    uint64_t limit = static_cast<uint64_t>(max_bytes);
    // The digest returns a receipt, not contents, so it leaves before the shared handling of file
    // data.
    if (name == kDigestLabel) {
        auto receipt = digest_file_beneath(root, path, limit);
        if (!receipt) return native_failure(std::move(receipt.error()));
        return receipt_value(*receipt, true);
    }
    // Two names remain besides the prefix one, and both read the whole file; they differ only in
    // how the data is returned.
    auto data = prefix ? read_prefix_beneath(root, path, limit) : read_whole_file_beneath(root, path, limit);
    if (!data) return native_failure(std::move(data.error()));
    // Just the kReadLabel name returns text. The others return bytes unchecked, which a prefix
    // needs anyway, since its cut may fall in the middle of a multi-byte character.
    if (name != kReadLabel) return bytes_value(*data);
    // Checked after the read because a Str result has to be valid UTF-8; the path is passed
    // through display_path for the message.
    if (!is_valid_utf8(*data)) {
        return native_failure(beneath_error(kReadLabel, Kind::InvalidUtf8, "target '" + display_path(path) + "' is not valid UTF-8"));
    }
    return value_string_from_owned(std::move(data.value()));
}

// A wrong count and a wrong kind share one message here, unlike in three_argument_read.
NativeOutcome sha256_native(Args args) {
    if (!kinds_are(args, {ValueTag::Str, ValueTag::Str, ValueTag::Int})) {
        return native_failure("sha256_file_beneath requires root (string), relative_path (string), and max_bytes (int)");
    }
    // Zero is refused along with negatives, so the cast below sees positive values only. Larger
    // values go on to sha256_file_beneath.
    if (args[2].as_int() <= 0) {
        return native_failure(beneath_error(kSha256Label, Kind::InvalidMaxBytes, "max_bytes must be 1..4294967296"));
    }
    auto receipt = sha256_file_beneath(args[0].text(), args[1].text(), static_cast<uint64_t>(args[2].as_int()));
    if (!receipt) return native_failure(std::move(receipt.error()));
    return receipt_value(*receipt, false);
}

// Takes root, relative path, payload and an optional overwrite flag. The checks run from the count
// and the two paths to the flag and then the payload kind, so a call with several mistakes reports
// the first of these.
NativeOutcome write_native(Args args) {
    constexpr std::string_view name = kWriteLabel;
    // The count is tested first because the two kind checks after it read args[0] and args[1].
    if (args.size() < 3 || !args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) {
        return native_failure("write_file_atomic_beneath requires root, relative path and content/bytes");
    }
    if (args.size() > 4) {
        return native_failure(std::string(name) + " requires 2 or 3 arguments: path, content/bytes, [overwrite]");
    }
    if (args.size() == 4 && !args[3].is(ValueTag::Bool)) {
        return native_failure(std::string(name) + " optional overwrite flag must be a bool");
    }
    // Without the flag an existing target is not to be overwritten; the size test also keeps
    // args[3] from being read when it is absent.
    bool overwrite = args.size() == 4 && args[3].as_bool();
    // A view into the argument, for text and bytes alike, so a large payload is not copied here;
    // the arguments must outlive the write.
    std::string_view payload;
    if (args[2].is(ValueTag::Str)) {
        payload = args[2].text();
    } else if (args[2].is(ValueTag::Bytes)) {
        const auto& bytes = args[2].payload<BytesObject>().bytes;
        // The length is passed explicitly, so zero bytes inside the payload do not cut it short.
        payload = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else {
        return native_failure("write_file_atomic_beneath requires text or bytes payload");
    }
    auto written = write_file_atomic_beneath(args[0].text(), args[1].text(), payload, overwrite);
    if (!written) return native_failure(std::move(written.error()));
    // Success carries no further detail; each failure has already returned with the message of the
    // write.
    return Value::from_bool(true);
}

// Source and target each bring their own root, so the order is source_root, source_path,
// target_root, target_path, max_bytes; swapping the pairs would reverse the copy.
NativeOutcome copy_native(Args args) {
    if (!kinds_are(args, {ValueTag::Str, ValueTag::Str, ValueTag::Str, ValueTag::Str, ValueTag::Int})) {
        return native_failure(
            "copy_file_beneath requires source_root, source_path, target_root, target_path (strings), max_bytes (integer)");
    }
    // Needed before the cast to unsigned, where a negative limit would become a huge one.
    if (args[4].as_int() <= 0) return native_failure("copy_file_beneath max_bytes must be positive");
    auto receipt = copy_file_beneath(args[0].text(), args[1].text(), args[2].text(), args[3].text(),
                                     static_cast<uint64_t>(args[4].as_int()));
    if (!receipt) return native_failure(std::move(receipt.error()));
    return receipt_value(*receipt, false);
}

// Answers true or a failure, like write_native; the second string is a directory relative to the
// root.
NativeOutcome sync_native(Args args) {
    if (!kinds_are(args, {ValueTag::Str, ValueTag::Str})) {
        return native_failure("sync_directory_beneath requires root and relative directory strings");
    }
    auto synced = sync_directory_beneath(args[0].text(), args[1].text());
    if (!synced) return native_failure(std::move(synced.error()));
    return Value::from_bool(true);
}

// Returns one page of names together with the cursor for the next. Passing next_cursor back as the
// after argument continues the listing.
NativeOutcome list_beneath_native(Args args) {
    if (args.size() != 6) {
        return native_failure("list_dir_beneath requires root, relative directory, after, suffix, limit, max_entries");
    }
    if (!kinds_are(args, {ValueTag::Str, ValueTag::Str, ValueTag::Str, ValueTag::Str, ValueTag::Int, ValueTag::Int})) {
        return native_failure("list_dir_beneath requires four strings and two integer bounds");
    }
    // Only negatives are turned away here; both bounds then go on as signed integers.
    if (args[4].as_int() < 0 || args[5].as_int() < 0) return native_failure("list_dir_beneath bounds must be positive");
    const std::string& after = args[2].text();
    auto page = list_dir_beneath(args[0].text(), args[1].text(), after, args[3].text(), args[4].as_int(),
                                 args[5].as_int());
    if (!page) return native_failure(std::move(page.error()));
    DictMap map;
    dict_insert(map, "names", names_value(page->names));
    // The last name on the page is the next cursor: after a.txt and b.txt it is b.txt. An empty
    // page has no last name, so the incoming cursor is handed back and the caller keeps its place.
    dict_insert(map, "next_cursor", value_string_from_str(page->names.empty() ? after : page->names.back()));
    dict_insert(map, "truncated", Value::from_bool(page->truncated));
    dict_insert(map, "scanned", Value::from_int(static_cast<int64_t>(page->scanned)));
    return Value::new_dict(std::move(map));
}

// Pages through a plain path with no root. The limit comes before the suffix here, the reverse of
// list_dir_beneath, and the answer uses other keys (entries, next_after), so the two are not
// interchangeable.
NativeOutcome list_page_native(Args args) {
    if (!kinds_are(args, {ValueTag::Str, ValueTag::Str, ValueTag::Int, ValueTag::Str})) {
        return native_failure("list_dir_page requires path, after, integer limit, and suffix");
    }
    const std::string& after = args[1].text();
    auto page = list_dir_page(args[0].text(), after, args[2].as_int(), args[3].text());
    if (!page) return native_failure(std::move(page.error()));
    DictMap map;
    dict_insert(map, "entries", names_value(page->names));
    dict_insert(map, "truncated", Value::from_bool(page->truncated));
    // Same rule as next_cursor: an empty page repeats the incoming position rather than starting
    // the listing over with an empty one.
    dict_insert(map, "next_after", value_string_from_str(page->names.empty() ? after : page->names.back()));
    dict_insert(map, "examined_entries", Value::from_int(static_cast<int64_t>(page->scanned)));
    dict_insert(map, "buffered_entries", Value::from_int(static_cast<int64_t>(page->buffered)));
    return Value::new_dict(std::move(map));
}

}  // namespace

// Four names share one reader because they take the same three arguments; it looks at the name
// again to choose the body and the result kind.
NativeOutcome call_filesystem_beneath_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name == kReadLabel || name == kPrefixLabel || name == kDigestLabel || name == "read_binary_file_beneath") {
        return three_argument_read(name, args);
    }
    if (name == kSha256Label) return sha256_native(args);
    if (name == kWriteLabel) return write_native(args);
    if (name == kCopyLabel) return copy_native(args);
    if (name == kSyncLabel) return sync_native(args);
    if (name == kListLabel) return list_beneath_native(args);
    if (name == "list_dir_page") return list_page_native(args);
    return native_not_handled();
}

}  // namespace zorv
