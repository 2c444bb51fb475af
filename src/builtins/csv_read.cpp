// Reading CSV text: comma-separated, double-quoted fields (a doubled quote
// stands for one), records ended by LF, CR or CR LF, empty lines skipped, the
// first record the header and every record as wide as it. Cells that read
// as integers or floats become numbers. The reader is small and keeps record
// positions for its messages, so it is our own.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>

#include "builtins/csv_uri.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// One record as read, with where it starts.
struct CsvRecord {
    std::vector<std::string> fields;
    size_t index = 0;  // the header is record 0
    size_t line = 1;
    size_t byte = 0;
};

class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {}

    // Reads the next record into `record`; false at the end of the text.
    bool next(CsvRecord& record) {
        skip_empty_lines();
        if (pos_ >= text_.size()) return false;
        record.fields.clear();
        record.index = records_++;
        record.line = line_;
        record.byte = pos_;
        while (true) {
            std::string& field = record.fields.emplace_back();
            read_field(field);
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            end_record();
            return true;
        }
    }

private:
    bool at_terminator() const { return text_[pos_] == '\n' || text_[pos_] == '\r'; }

    // Consumes one LF, CR or CR LF, if there is one.
    void end_record() {
        if (pos_ >= text_.size()) return;
        if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
        ++pos_;
        ++line_;
    }

    void skip_empty_lines() {
        while (pos_ < text_.size() && at_terminator()) end_record();
    }

    void read_field(std::string& field) {
        if (pos_ < text_.size() && text_[pos_] == '"') read_quoted(field);
        // Bytes after a closing quote, or a whole unquoted field.
        size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != ',' && !at_terminator()) ++pos_;
        field.append(text_.data() + start, pos_ - start);
    }

    // A quoted part: up to the closing quote (or the end of the text).
    void read_quoted(std::string& field) {
        ++pos_;
        while (pos_ < text_.size()) {
            size_t start = pos_;
            while (pos_ < text_.size() && text_[pos_] != '"') {
                if (text_[pos_] == '\n' || (text_[pos_] == '\r' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '\n'))) {
                    ++line_;
                }
                ++pos_;
            }
            field.append(text_.data() + start, pos_ - start);
            if (pos_ >= text_.size()) return;
            ++pos_;  // the quote
            if (pos_ < text_.size() && text_[pos_] == '"') {
                field.push_back('"');
                ++pos_;
                continue;
            }
            return;
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
    size_t line_ = 1;
    size_t records_ = 0;
};

std::string record_position(const CsvRecord& record) {
    return "record " + std::to_string(record.index) + " (line: " + std::to_string(record.line) +
           ", byte: " + std::to_string(record.byte) + ")";
}

// The first field that is not UTF-8, as a reader fault.
std::optional<std::string> invalid_utf8_field(const CsvRecord& record) {
    for (size_t k = 0; k < record.fields.size(); ++k) {
        if (!is_valid_utf8(record.fields[k])) {
            return record_position(record) + ": invalid UTF-8 in field " + std::to_string(k);
        }
    }
    return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Decimal float syntax: digits with an optional fraction (either side of
// the point may be empty, not both), an optional exponent; or inf,
// infinity, nan in any case. The sign is already removed.
bool is_float_syntax(std::string_view text) {
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity") ||
        equals_ignoring_case(text, "nan")) {
        return true;
    }
    size_t i = 0;
    size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == text.size();
}

// Int when the whole cell is a signed decimal that fits, else Float when it
// reads as one, else the text itself.
Value csv_cell(std::string& cell) {
    std::string_view text = cell;
    std::string_view unsigned_part = text;
    bool plus = !text.empty() && text[0] == '+';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) unsigned_part.remove_prefix(1);
    // from_chars takes a minus sign but not a plus sign.
    std::string_view number = plus ? unsigned_part : text;
    if (!unsigned_part.empty() && is_digit(unsigned_part[0])) {
        bool all_digits = true;
        for (char c : unsigned_part) all_digits = all_digits && is_digit(c);
        if (all_digits) {
            int64_t value = 0;
            auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
            if (parsed.ec == std::errc{} && parsed.ptr == number.data() + number.size()) return Value::from_int(value);
        }
    }
    if (is_float_syntax(unsigned_part)) {
        double value = 0;
        auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
        if (parsed.ptr == number.data() + number.size()) {
            // Out of range leaves `value` alone; strtod gives the infinity or
            // zero that the text rounds to.
            if (parsed.ec == std::errc::result_out_of_range) value = std::strtod(std::string(number).c_str(), nullptr);
            if (parsed.ec == std::errc{} || parsed.ec == std::errc::result_out_of_range) return Value::from_float(value);
        }
    }
    return value_string_from_owned(std::move(cell));
}

}  // namespace

Result<Value, std::string> parse_csv_text(std::string_view text) {
    bool check_utf8 = !is_valid_utf8(text);
    CsvReader reader(text);
    CsvRecord record;
    if (!reader.next(record)) return value_array({});
    if (check_utf8) {
        if (auto fault = invalid_utf8_field(record)) return fail("CSV header error: " + *fault);
    }
    std::vector<StrRef> names;
    names.reserve(record.fields.size());
    std::unordered_set<std::string_view> seen;
    for (const std::string& field : record.fields) {
        if (!seen.insert(field).second) {
            return fail(std::string("CSV header error: duplicate column names are not representable"));
        }
    }
    for (std::string& field : record.fields) names.push_back(make_text(std::move(field)));

    std::vector<Value> rows;
    while (reader.next(record)) {
        if (record.fields.size() != names.size()) {
            return fail("CSV parse error: " + record_position(record) + ": found record with " +
                        std::to_string(record.fields.size()) + " fields, but the previous record has " +
                        std::to_string(names.size()) + " fields");
        }
        if (check_utf8) {
            if (auto fault = invalid_utf8_field(record)) return fail("CSV parse error: " + *fault);
        }
        DictMap row;
        row.reserve(names.size());
        for (size_t k = 0; k < names.size(); ++k) row.insert_or_assign(names[k], csv_cell(record.fields[k]));
        rows.push_back(Value::new_dict(std::move(row)));
    }
    return value_array(std::move(rows));
}

}  // namespace zorv
