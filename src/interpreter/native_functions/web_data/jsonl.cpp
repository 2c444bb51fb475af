// JSON Lines files: write, read in chunks, wrap into one document.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "builtins/json.hpp"
#include "interpreter/native_functions/web_data/web_data.hpp"
#include "interpreter/native_functions/web_data/bounded.hpp"
#include "builtins/json_escape.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// Reads and writes files of one JSON value per line. write_records serializes values and notes
// where each line ends, so that a failure can cut the file back to whole lines. The readers go
// through for_each_record, which hands each raw line to a callback that skips blanks, parses and
// decides whether to go on. Chunked reading keeps no state between calls: the returned offset is
// the caller's place for the next one. Wrapping streams the records into a single JSON object in a
// new file.
bool is_white_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// A record of nothing but Unicode white space (the line feed included).
bool is_blank_record(std::string_view record) {
    for (size_t i = 0; i < record.size();) {
        unsigned char byte = static_cast<unsigned char>(record[i]);
        if (byte < 0x80) {
            if (!is_white_space(byte)) return false;
            ++i;
            continue;
        }
        size_t length = utf8_sequence_length(record, i);
        // A malformed sequence makes the record non-blank, so it reaches the parser instead of
        // being skipped in silence.
        if (length == 0 || !is_white_space(utf8_decode(record, i, length))) return false;
        i += length;
    }
    return true;
}

Value chunk_value(bool eof, uint64_t offset, std::vector<Value> rows) {
    DictMap map;
    dict_insert(map, "eof", Value::from_bool(eof));
    dict_insert(map, "offset", Value::from_int(static_cast<int64_t>(offset)));
    dict_insert(map, "rows", value_array(std::move(rows)));
    return Value::new_dict(std::move(map));
}

// The largest record end at or below `size`: a failed write keeps its
// whole records and no cut-off line.
uint64_t last_whole_record_end(const std::vector<uint64_t>& ends, uint64_t start, uint64_t size) {
    // With ends 10, 25, 40 and a size of 30, upper_bound finds 40 and the entry before it, 25, is
    // kept; a size of exactly 25 also keeps 25. A size of 8 holds no whole record, so start is
    // returned and the earlier contents stay.
    auto past = std::upper_bound(ends.begin(), ends.end(), size);
    return past == ends.begin() ? start : *(past - 1);
}

// Writes the records; on failure the file is cut back to its last whole record.
Status<std::string> write_records(int fd, const Value& records, uint64_t start, uint64_t limit) {
    std::vector<uint64_t> ends;
    uint64_t end = start;
    Status<std::string> outcome = Unit{};
    {
        // The limit covers the whole file, old contents included: with 400 bytes present and a
        // limit of 1000, 600 remain. The caller must ensure that start is not above limit, or the
        // unsigned subtraction would wrap.
        CappedWriter writer(fd, limit - start);
        for (const Value& record : records.items()) {
            auto json = value_to_json_string(record);
            if (!json) {
                outcome = fail(std::move(json).error());
                break;
            }
            json->push_back('\n');
            if (auto wrote = write_capped(writer, *json); !wrote) {
                outcome = std::move(wrote);
                break;
            }
            end += json->size();
            // Noted even while bytes may still wait in the writer; the real file size decides
            // below which records arrived.
            ends.push_back(end);
        }
        if (outcome) outcome = writer.flush();
        if (outcome) return outcome;
        (void)writer.flush();
        // The flush before this lets complete records from before the failure reach the file; the
        // rest is dropped before the size is measured.
        writer.discard();
    }
    struct stat info {};
    // Nothing is cut if the size cannot be read or no byte was added. The first error is still the
    // one reported.
    if (::fstat(fd, &info) == 0 && static_cast<uint64_t>(info.st_size) > start) {
        uint64_t keep = last_whole_record_end(ends, start, static_cast<uint64_t>(info.st_size));
        if (keep < static_cast<uint64_t>(info.st_size)) (void)::ftruncate(fd, static_cast<off_t>(keep));
    }
    return outcome;
}

// Consumes a reader's records under `limit` each: blank ones skipped, the
// others parsed; `take` answers false to stop before a record.
template <typename Take>
Status<std::string> for_each_record(ByteLimitedReader& reader, uint64_t limit, Take take) {
    // One buffer serves all records, so a callback must copy what it wants to keep.
    std::string record;
    while (true) {
        auto got = read_record_capped_into(reader, limit, record);
        if (!got) return fail(std::move(got).error());
        if (!*got) return Unit{};
        auto more = take(record);
        if (!more) return fail(std::move(more).error());
        // A stop asked for by the callback counts as success, like the end of input. The record in
        // hand has already left the reader, so callers keep their own count of what they accepted.
        if (!*more) return Unit{};
    }
}

Result<Value, std::string> parse_record(std::string_view record) { return parse_json_document(record); }

}  // namespace

// Without append the file must be new; with it, an existing file is extended or a new one created.
// After an error, whole records already written remain.
WebDataResult web_data_jsonl_write(WebDataArgs args) {
    if (!args[0].is(ValueTag::Str)) return fail(std::string("expected string"));
    if (!args[1].is(ValueTag::Array)) return fail(std::string("records must be an array"));
    if (!args[2].is(ValueTag::Bool)) return fail(std::string("append must be boolean"));
    auto limit = read_limit_argument(args[3], kWebDataByteLimitMax);
    if (!limit) return fail(std::move(limit).error());
    std::string path(args[0].text());
    if (auto existing = status_of(path, false); existing && !S_ISREG(existing->st_mode)) {
        return fail(std::string("expected regular JSONL destination"));
    }
    // c_str() would stop at the NUL and open a shorter name.
    if (path.find('\0') != std::string::npos) return fail(io_error_text(kPathHasNul));
    bool append = args[2].as_bool();
    // O_EXCL refuses an existing file, O_NOFOLLOW a symlink as the last path part, and O_NONBLOCK
    // keeps open from waiting on a FIFO that has no reader.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : O_EXCL);
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return fail(io_error_text(errno));
    FileDescriptor file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(io_error_text(errno));
    // Repeats the earlier test on the file really opened, as the path can change in between.
    if (!S_ISREG(info.st_mode)) return fail(std::string("JSONL destination must be a regular file"));
    uint64_t size = static_cast<uint64_t>(info.st_size);
    // An equal size is allowed and leaves a budget of 0, enough for an empty array of records.
    if (static_cast<uint64_t>(*limit) < size) return fail(std::string("output byte limit exceeded"));
    auto written = write_records(fd, args[1], size, static_cast<uint64_t>(*limit));
    if (!written) return fail(std::move(written).error());
    return Value::from_bool(true);
}

// The offset should be 0 or one returned by an earlier call, since any other may start in the
// middle of a line. One record that does not parse fails the call, and no rows are returned.
WebDataResult web_data_jsonl_read_chunk(WebDataArgs args) {
    if (!args[0].is(ValueTag::Str)) return fail(std::string("expected string"));
    if (!args[1].is(ValueTag::Int) || args[1].as_int() < 0) return fail(std::string("invalid offset"));
    auto record_limit = read_limit_argument(args[2], kWebDataRecordLimitMax);
    if (!record_limit) return fail(std::move(record_limit).error());
    auto byte_limit = read_limit_argument(args[3], kWebDataByteLimitMax);
    if (!byte_limit) return fail(std::move(byte_limit).error());
    // The fixed maximum is used because the byte limit argument bounds one chunk, not the file.
    auto file = open_bounded_regular_file(args[0].text(), kWebDataByteLimitMax);
    if (!file) return fail(std::move(file).error());
    struct stat info {};
    if (::fstat(file->get(), &info) != 0) return fail(io_error_text(errno));
    uint64_t size = static_cast<uint64_t>(info.st_size);
    uint64_t offset = static_cast<uint64_t>(args[1].as_int());
    // An offset equal to the size is valid and gives no rows, with eof true.
    if (offset > size) return fail(std::string("offset beyond EOF"));
    if (::lseek(file->get(), static_cast<off_t>(offset), SEEK_SET) < 0) return fail(io_error_text(errno));

    uint64_t bytes = static_cast<uint64_t>(*byte_limit);
    size_t rows_wanted = static_cast<size_t>(*record_limit);
    DescriptorSource source(file->get());
    // The reader gets no total limit; the callback below does the counting for the chunk.
    ByteLimitedReader reader(source, std::nullopt);
    std::vector<Value> rows;
    uint64_t consumed = 0;
    auto read = for_each_record(reader, bytes, [&](const std::string& record) -> Result<bool, std::string> {
        // A record that would overrun the budget is left for the next chunk, unless it is the
        // first, so a call always moves on. With a budget of 100 and records of 60 and 50 bytes,
        // only the first is taken, since 110 > 100, and the next offset lies 60 further on.
        if (consumed != 0 && consumed + record.size() > bytes) return false;
        // Blank records count here though they yield no row. A chunk can therefore have no rows
        // while eof is false, so callers should loop on eof.
        consumed += record.size();
        if (!is_blank_record(record)) {
            auto value = parse_record(record);
            if (!value) return fail(std::move(value).error());
            rows.push_back(std::move(value).value());
        }
        return rows.size() < rows_wanted && consumed < bytes;
    });
    if (!read) return fail(std::move(read).error());
    uint64_t next = offset + consumed;
    return chunk_value(next >= size, next, std::move(rows));
}

// The limit applies separately to the source file, to each record and to the output.
WebDataResult web_data_jsonl_wrap_array(WebDataArgs args) {
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) return fail(std::string("expected string"));
    auto field = expect_string_value(args[2]);
    if (!field) return fail(std::move(field).error());
    auto metadata = value_to_json_string(args[3]);
    if (!metadata) return fail(std::move(metadata).error());
    auto limit = read_limit_argument(args[4], kWebDataByteLimitMax);
    if (!limit) return fail(std::move(limit).error());
    // Tested on the serialized text, so dict() below is reached only with an object.
    if (metadata->empty() || metadata->front() != '{') return fail(std::string("metadata must be an object"));
    auto members = parse_json_document(*metadata);
    if (!members) return fail(std::move(members).error());
    // Without this the output would carry the same key twice.
    if (members->dict().find(*field) != nullptr) return fail(std::string("array field conflicts with metadata"));

    // The metadata's members in key order, each followed by a comma.
    std::string head = *metadata == "{}" ? std::string("{") : metadata->substr(0, metadata->size() - 1) + ",";
    append_json_string(head, *field);
    head += ":[";

    uint64_t bytes = static_cast<uint64_t>(*limit);
    // Opened before publishing begins, so a missing source fails first.
    auto file = open_bounded_regular_file(args[0].text(), bytes);
    if (!file) return fail(std::move(file).error());
    DescriptorSource source(file->get());
    ByteLimitedReader reader(source, bytes);
    auto published = publish_temp_file_noreplace(
        args[1].text(),
        [&](CappedWriter& writer) -> Status<std::string> {
            if (auto wrote = write_capped(writer, head); !wrote) return wrote;
            bool first = true;
            auto copied = for_each_record(reader, bytes, [&](const std::string& record) -> Result<bool, std::string> {
                if (is_blank_record(record)) return true;
                auto value = parse_record(record);
                if (!value) return fail(std::move(value).error());
                // Written from the parsed value, so the output has the serializer's form and not
                // the line's own spacing.
                auto json = value_to_json_string(*value);
                if (!json) return fail(std::move(json).error());
                // The comma goes in front of each record after the first, as it is not known yet
                // whether another follows. Blank records return earlier and leave first alone, so
                // they add no stray comma.
                if (!first) json->insert(json->begin(), ',');
                first = false;
                if (auto wrote = write_capped(writer, *json); !wrote) return fail(std::move(wrote).error());
                return true;
            });
            if (!copied) return copied;
            // Closes the array and the object; a source without records gives an empty array.
            return write_capped(writer, "]}\n");
        },
        bytes);
    if (!published) return fail(std::move(published).error());
    return Value::from_bool(true);
}

}  // namespace zorv
