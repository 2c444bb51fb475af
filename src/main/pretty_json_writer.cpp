// The pretty report layout, written as the record is walked.
#include "main/pretty_json_writer.hpp"

#include "builtins/json_escape.hpp"

namespace zorv {

// Report texts keep their bytes as they are, UTF-8 or not.
constexpr JsonEscapes kReportEscapes{.non_utf8 = NonUtf8::Keep};

// Level 3 gives six spaces.
void PrettyJsonWriter::indent(size_t level) { out_.append(2 * level, ' '); }

// Pushes a zero count for the new container; the size of entries_ is thus the current nesting
// depth.
void PrettyJsonWriter::open(char bracket) {
    out_.push_back(bracket);
    entries_.push_back(0);
}

// The count is popped before indenting, so the bracket lines up with the parent's level: at base
// level 0 the members of an outermost object stand two spaces in and its brace at column 0. With
// no entries the line break is skipped, which gives "{}".
void PrettyJsonWriter::close(char bracket) {
    size_t written = entries_.back();
    entries_.pop_back();
    if (written > 0 && !compact_) {
        out_.push_back('\n');
        indent(base_level_ + entries_.size());
    }
    out_.push_back(bracket);
}

// Needs an open container, since it reads the last count.
void PrettyJsonWriter::next_entry() {
    // Offered before the comma, so the text ends with an opening bracket or a finished value.
    if (drain_ != nullptr) drain_->offer(out_);
    // The old count is tested, so the first entry gets no comma.
    if (entries_.back()++ > 0) out_.push_back(',');
    if (compact_) return;
    out_.push_back('\n');
    indent(base_level_ + entries_.size());
}

void PrettyJsonWriter::begin_object() { open('{'); }
void PrettyJsonWriter::end_object() { close('}'); }
void PrettyJsonWriter::begin_array() { open('['); }
void PrettyJsonWriter::end_array() { close(']'); }

void PrettyJsonWriter::key(std::string_view name) {
    next_entry();
    append_json_string(out_, name, kReportEscapes);
    out_ += compact_ ? ":" : ": ";
}

void PrettyJsonWriter::element() { next_entry(); }

void PrettyJsonWriter::string(std::string_view text) { append_json_string(out_, text, kReportEscapes); }
void PrettyJsonWriter::null() { out_ += "null"; }
void PrettyJsonWriter::boolean(bool value) { out_ += value ? "true" : "false"; }
void PrettyJsonWriter::integer(uint64_t value) { out_ += std::to_string(value); }
void PrettyJsonWriter::integer(int64_t value) { out_ += std::to_string(value); }

// std::to_string has no 128-bit overload. The largest value has 39 digits, so the buffer is big
// enough.
void PrettyJsonWriter::integer(unsigned __int128 value) {
    char digits[40];
    size_t count = 0;
    // Digits come out lowest first, 405 as 5, 0, 4, and are then copied backwards. Testing at the
    // end lets zero yield one digit.
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    while (count > 0) out_.push_back(digits[--count]);
}

void PrettyJsonWriter::member(std::string_view name, std::string_view text) {
    key(name);
    string(text);
}

void PrettyJsonWriter::member(std::string_view name, uint64_t value) {
    key(name);
    integer(value);
}

// A null pointer still writes the member, with the value null.
void PrettyJsonWriter::optional_member(std::string_view name, const std::string* text) {
    key(name);
    if (text != nullptr) string(*text);
    else null();
}

void PrettyJsonWriter::string_array_member(std::string_view name, const std::vector<std::string>& items) {
    key(name);
    begin_array();
    for (const auto& item : items) {
        element();
        string(item);
    }
    end_array();
}

}  // namespace zorv
