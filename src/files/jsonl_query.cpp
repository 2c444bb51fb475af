// JSON Lines query engine: a buffered line reader with a per-line cap, a
// field-path lookup, and equality by compact JSON text.
#include "files/jsonl_query.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "builtins/json.hpp"
#include "builtins/numbers.hpp"
#include "files/confined_path.hpp"
#include "interpreter/value_ops.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Reads lines through an 8192-byte buffer; a line is never taken past the
// limit plus the one byte that shows it is longer.
class JsonlReader {
public:
    explicit JsonlReader(std::string path) : path_(std::move(path)) {}
    ~JsonlReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    JsonlReader(const JsonlReader&) = delete;
    JsonlReader& operator=(const JsonlReader&) = delete;

    // Must succeed before next() is called. After a failed open fd_ stays -1, which the destructor
    // leaves alone.
    Status<std::string> open() {
        // c_str() would stop at the NUL and open a different file.
        if (path_.find('\0') != std::string::npos) return fail(failure("file name contained an unexpected NUL byte"));
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return fail(failure(os_error_text(errno)));
        return Unit{};
    }

    // The next line without its newline; false at end of file.
    Result<bool, std::string> next(std::string& line) {
        line.clear();
        // Tells end of file apart from an empty line: it is set once a byte is available, so a
        // last line without a newline is still returned.
        bool any = false;
        while (true) {
            // A line may span several buffers; the loop appends piece after piece until a newline,
            // the limit or end of file.
            if (position_ == end_) {
                auto filled = fill();
                if (!filled) return fail(std::move(filled.error()));
                if (!filled.value()) break;
            }
            any = true;
            const char* start = buffer_ + position_;
            const void* newline = std::memchr(start, '\n', end_ - position_);
            size_t take = newline ? static_cast<const char*>(newline) - start + 1 : end_ - position_;
            // With 1048570 bytes already held, at most 7 more are taken, giving 1048577, one over
            // the limit. The newline counts too, so 1048575 bytes plus a newline still pass.
            take = std::min(take, kJsonlLineLimit + 1 - line.size());
            line.append(start, take);
            position_ += take;
            if (line.size() > kJsonlLineLimit) {
                // The line is counted before failing, so the message names the line being read and
                // not the one before.
                ++number_;
                return fail("JSONL line " + std::to_string(number_) + " exceeds " + std::to_string(kJsonlLineLimit) +
                            " bytes");
            }
            if (line.back() == '\n') break;
        }
        if (!any) return false;
        ++number_;
        if (!is_valid_utf8(line)) return fail(failure("stream did not contain valid UTF-8"));
        // The last line of a file may lack the newline, hence the test before removing it.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return true;
    }

    // Number of the line next() handled last, starting at 1; blank lines count as well.
    size_t line_number() const { return number_; }

private:
    std::string failure(std::string_view error) const {
        return "Cannot read JSONL file '" + path_ + "': " + std::string(error);
    }

    Result<bool, std::string> fill() {
        while (true) {
            ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(failure(os_error_text(errno)));
            }
            position_ = 0;
            end_ = static_cast<size_t>(n);
            // At end of file position_ and end_ are both 0, so the buffer reads as empty.
            return n > 0;
        }
    }

    std::string path_;
    int fd_ = -1;
    char buffer_[8192];
    size_t position_ = 0;
    size_t end_ = 0;
    size_t number_ = 0;
};

// The value at a dotted field path, or null when absent.
const Value* field_at(const Value& row, std::string_view field) {
    // An empty field path means the whole row, so a join can compare entire rows.
    if (field.empty()) return &row;
    const Value* current = &row;
    size_t start = 0;
    while (true) {
        size_t dot = field.find('.', start);
        // For "a.b" the first round looks up "a" and the second looks up "b" in the value found. A
        // key that itself contains a dot cannot be reached.
        std::string_view key = field.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // A step into anything but a dict counts as absent, not as an error.
        if (!current->is(ValueTag::Dict)) return nullptr;
        current = dict_get(*current, key);
        if (!current) return nullptr;
        if (dot == std::string_view::npos) return current;
        start = dot + 1;
    }
}

// Compact JSON text, or nothing for a value that has none.
std::optional<std::string> json_key(const Value& value) {
    auto text = value_to_json_string(value);
    if (!text) return std::nullopt;
    return std::move(text.value());
}

// Each non-blank row of a file, parsed, in order; `visit` answers false to
// stop reading.
template <typename Visit>
Status<std::string> scan_jsonl(const std::string& path, Visit&& visit) {
    JsonlReader reader(path);
    // The reader's messages already name the file, so they are passed on unchanged.
    if (auto opened = reader.open(); !opened) return opened;
    std::string line;
    while (true) {
        auto more = reader.next(line);
        if (!more) return fail(std::move(more.error()));
        if (!more.value()) return Unit{};
        // The trimmed view points into `line`, which the next round overwrites; it is parsed
        // before that happens.
        std::string_view text = trim_unicode_space(line);
        if (text.empty()) continue;
        auto row = parse_json_text(text);
        if (!row) {
            return fail("JSONL line " + std::to_string(reader.line_number()) + " is invalid: " + row.error());
        }
        auto carry_on = visit(std::move(row.value()));
        if (!carry_on) return fail(std::move(carry_on.error()));
        if (!carry_on.value()) return Unit{};
    }
}

}  // namespace

Result<std::vector<Value>, std::string> run_jsonl_query(const JsonlQuery& query) {
    // Stays empty when no value was given or the value has no JSON text; with a filter field set,
    // no row then passes.
    std::optional<std::string> wanted;
    if (query.filter_equals) wanted = json_key(*query.filter_equals);
    bool joined = !query.join_path.empty();
    size_t cap = static_cast<size_t>(query.max_rows);
    std::vector<Value> rows;
    auto passes = [&](const Value& row) {
        if (query.filter_field.empty()) return true;
        const Value* field = field_at(row, query.filter_field);
        // `wanted` is tested first because two empty optionals compare equal, which would let a
        // value without JSON text match a missing one.
        return wanted && field && json_key(*field) == wanted;
    };
    // Reads the join file from its start for each left row that passes the filter and has the left
    // field. This keeps only one right row in memory at a time, at the cost of one pass per left
    // row. An invalid line in the join file fails the whole query.
    auto join_row = [&](const Value& left) -> Status<std::string> {
        const Value* left_value = field_at(left, query.left_field);
        // A left row without the field joins nothing, and the join file is not opened for it.
        if (!left_value) return Unit{};
        std::optional<std::string> key = json_key(*left_value);
        return scan_jsonl(query.join_path, [&](Value right) -> Result<bool, std::string> {
            const Value* right_value = field_at(right, query.right_field);
            if (key && right_value && json_key(*right_value) == key) {
                DictMap record;
                // `left` is not moved, since later right rows may match it too; each right row is
                // used once and can be moved.
                dict_insert(record, "left", left);
                dict_insert(record, "right", std::move(right));
                rows.push_back(Value::new_dict(std::move(record)));
            }
            // Stops the inner scan at the cap; the outer visitor makes the same test and ends the
            // outer scan.
            return rows.size() < cap;
        });
    };
    auto scanned = scan_jsonl(query.path, [&](Value row) -> Result<bool, std::string> {
        if (!passes(row)) return true;
        if (!joined) {
            rows.push_back(std::move(row));
        } else if (auto matched = join_row(row); !matched) {
            return fail(std::move(matched.error()));
        }
        // Tested after the push: with a cap of 2, the second match ends the scan. Lines after it
        // are not parsed, so an invalid one there goes unreported.
        return rows.size() < cap;
    });
    if (!scanned) return fail(std::move(scanned.error()));
    return rows;
}

}  // namespace zorv
