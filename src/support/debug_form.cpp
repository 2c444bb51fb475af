// The shared debug-form writer: separators, line breaks and indentation for
// the compact and the pretty variant, plus the text and float renderings.
#include "support/debug_form.hpp"

#include <charconv>
#include <cmath>

#include <utf8proc.h>

namespace zorv {

namespace {

constexpr size_t INDENT_WIDTH = 4;

void append_hex(std::string& out, uint32_t cp) {
    char buf[8];
    auto res = std::to_chars(buf, buf + sizeof buf, cp, 16);
    out += "\\u{";
    out.append(buf, res.ptr);
    out += '}';
}

// Letters, marks, digits, punctuation and symbols show as themselves; control,
// format, private, unassigned and separator characters (other than the blank)
// would hide in a terminal, so they are written as code points.
bool is_printable(utf8proc_int32_t cp) {
    switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
        return cp == ' ';
    default:
        return true;
    }
}

void append_ascii_escaped(std::string& out, char c, char quote) {
    switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\0': out += "\\0"; return;
    case '\\': out += "\\\\"; return;
    default: break;
    }
    if (c == quote) {
        out += '\\';
        out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        append_hex(out, static_cast<unsigned char>(c));
    } else {
        out += c;
    }
}

void append_utf8(std::string& out, char32_t c) {
    utf8proc_uint8_t buf[4];
    // Surrogates and values above 0x10FFFF have no UTF-8 form, so they are swapped for U+FFFD
    // before encoding. The encoder then writes one to four bytes, which fits the buffer.
    utf8proc_int32_t cp = utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(c))
                              ? static_cast<utf8proc_int32_t>(c)
                              : 0xFFFD;
    utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// Shortest round-trip digits in exponent form, reshaped from 1.5e-07 to 1.5e-7.
std::string exponent_form(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view all(buf, static_cast<size_t>(res.ptr - buf));
    size_t e = all.find('e');
    std::string out(all.substr(0, e));
    out += 'e';
    size_t i = e + 1;
    // A minus sign is kept and a plus sign dropped. The loop below strips leading zeros but stops
    // at the last digit, so 1e+16 becomes 1e16 and an exponent of 00 still leaves one 0.
    if (all[i] == '-') out += '-';
    if (all[i] == '-' || all[i] == '+') ++i;
    while (i + 1 < all.size() && all[i] == '0') ++i;
    out.append(all.substr(i));
    return out;
}

}  // namespace

DebugWriter::DebugWriter(bool pretty) : pretty_(pretty) {}

void DebugWriter::newline_indent(size_t depth) {
    out_ += '\n';
    out_.append(depth * INDENT_WIDTH, ' ');
}

// Places the separator before the next member of the innermost group; a value
// that follows its field name is already in place.
void DebugWriter::begin_member() {
    if (stack_.empty()) return;
    Group& g = stack_.back();
    // The name already placed the separator, so its value adds none. Clearing the mark makes the
    // next member get a separator again.
    if (g.expect_value) {
        g.expect_value = false;
        return;
    }
    if (pretty_) {
        if (!g.empty) out_ += ',';
        // The innermost group is already on the stack, so its members sit one level deeper than
        // the line that opened it.
        newline_indent(stack_.size());
    } else if (!g.empty) {
        out_ += ", ";
    } else if (g.named) {
        // Only the first member of a compact named group gets this blank, giving "Name { a" but
        // "Name(a".
        out_ += ' ';
    }
    g.empty = false;
}

void DebugWriter::open_group(std::string_view prefix, char open, char close, bool named) {
    // This must run before the push, because the separator belongs to the enclosing group and also
    // marks that group as no longer empty.
    begin_member();
    out_ += prefix;
    if (named) out_ += ' ';
    out_ += open;
    stack_.push_back(Group{close, named, true, false, !prefix.empty()});
}

void DebugWriter::close_group() {
    if (stack_.empty()) return;
    // Copied, since the pop destroys the stack's own entry. An unmatched close returns above
    // without writing anything.
    Group g = stack_.back();
    stack_.pop_back();
    if (g.empty) {
        // A variant whose field list came out empty is just its name.
        if (g.titled) {
            // Nothing was written since the group opened, so the tail is exactly its opener: " {"
            // is two characters, "(" is one. Untitled lists and pairs keep their brackets and show
            // as [] or ().
            out_.resize(out_.size() - (g.named ? 2 : 1));
        } else {
            out_ += g.close;
        }
        return;
    }
    if (pretty_) {
        // Pretty form ends the last member with a comma too. The group is already popped, so the
        // closing bracket lines up with the line that opened it.
        out_ += ',';
        newline_indent(stack_.size());
    } else if (g.named) {
        out_ += ' ';
    }
    out_ += g.close;
}

void DebugWriter::bare(std::string_view name) {
    begin_member();
    out_ += name;
}

void DebugWriter::open_tuple(std::string_view name) { open_group(name, '(', ')', false); }
void DebugWriter::close_tuple() { close_group(); }
void DebugWriter::open_struct(std::string_view name) { open_group(name, '{', '}', true); }
void DebugWriter::close_struct() { close_group(); }
void DebugWriter::open_list() { open_group({}, '[', ']', false); }
void DebugWriter::close_list() { close_group(); }
void DebugWriter::open_pair() { open_group({}, '(', ')', false); }
void DebugWriter::close_pair() { close_group(); }
void DebugWriter::none() { bare("None"); }
void DebugWriter::open_some() { open_tuple("Some"); }
void DebugWriter::close_some() { close_group(); }

void DebugWriter::field(std::string_view name) {
    begin_member();
    out_ += name;
    out_ += ": ";
    // Makes the next member follow the colon directly. In compact form, field a, integer 1, field
    // b, integer 2 give "a: 1, b: 2".
    if (!stack_.empty()) stack_.back().expect_value = true;
}

void DebugWriter::text(std::string_view utf8) {
    begin_member();
    out_ += '"';
    append_debug_escaped(out_, utf8, '"');
    out_ += '"';
}

void DebugWriter::character(char32_t c) {
    begin_member();
    std::string utf8;
    // Encoded first so that characters and texts share one escaping routine; here the apostrophe
    // is escaped and the double quote is not.
    append_utf8(utf8, c);
    out_ += '\'';
    append_debug_escaped(out_, utf8, '\'');
    out_ += '\'';
}

void DebugWriter::integer(int64_t v) {
    begin_member();
    // The longest 64-bit value takes 20 characters including its sign, so the conversion always
    // fits.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
}

void DebugWriter::unsigned_integer(uint64_t v) {
    begin_member();
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
}

void DebugWriter::floating(double v) {
    begin_member();
    out_ += debug_float(v);
}

void DebugWriter::flag(bool v) {
    begin_member();
    out_ += v ? "true" : "false";
}

void DebugWriter::raw(std::string_view s) {
    // Adds only the separator; the text itself goes in unescaped.
    begin_member();
    out_ += s;
}

void append_debug_escaped(std::string& out, std::string_view utf8, char quote) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = bytes[i];
        if (c < 0x80) {
            append_ascii_escaped(out, static_cast<char>(c), quote);
            ++i;
            continue;
        }
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(utf8.size() - i), &cp);
        if (n <= 0) {
            // A stray byte is shown as the replacement character, one per byte.
            append_hex(out, 0xFFFD);
            ++i;
            continue;
        }
        if (is_printable(cp)) {
            out.append(utf8.data() + i, static_cast<size_t>(n));
        } else {
            append_hex(out, static_cast<uint32_t>(cp));
        }
        i += static_cast<size_t>(n);
    }
}

std::string debug_float(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // Zero is handled before the range test, which would otherwise send it to exponent form as
    // 0e0. The sign bit is checked because -0.0 equals 0.0.
    if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
    double magnitude = std::fabs(v);
    // The lower bound is inclusive and the upper exclusive for plain notation: 0.0001 stays as it
    // is, 0.00001 becomes 1e-5, and 1e16 is the first large value with an exponent.
    if (magnitude < 1e-4 || magnitude >= 1e16) return exponent_form(v);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string out(buf, res.ptr);
    // Whole numbers come back without a point, so 3 becomes 3.0 and cannot be mistaken for an
    // integer.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

}  // namespace zorv
