#pragma once
// One textual debug form, compact or pretty, shared by the syntax tree,
// tokens, static types and compiled chunks. Callers describe the shape
// (variants, fields, lists, pairs, optionals, scalars); the writer places
// separators, line breaks and indentation.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

class DebugWriter {
public:
    explicit DebugWriter(bool pretty);

    // Variant without fields: its bare name.
    void bare(std::string_view name);
    // Variant with unnamed fields: Name(a, b).
    void open_tuple(std::string_view name);
    void close_tuple();
    // Variant with named fields: Name { a: 1, b: 2 }. Call field() before
    // each field's value.
    void open_struct(std::string_view name);
    void field(std::string_view name);
    void close_struct();
    // [a, b]
    void open_list();
    void close_list();
    // (a, b)
    void open_pair();
    void close_pair();
    // None, or Some(value): open_some(), the value, close_some().
    void none();
    void open_some();
    void close_some();

    void text(std::string_view utf8);   // "..." with escapes
    void character(char32_t c);         // '...' with escapes
    void integer(int64_t v);
    void unsigned_integer(uint64_t v);
    void floating(double v);
    void flag(bool v);
    // Pre-rendered text placed as one member.
    void raw(std::string_view s);

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    struct Group {
        char close;
        bool named;
        bool empty = true;
        bool expect_value = false;  // a field name was written, value pending
        bool titled = false;        // Name( or Name {: an empty one shrinks to Name
    };
    void begin_member();
    void open_group(std::string_view prefix, char open, char close, bool named);
    void close_group();
    void newline_indent(size_t depth);

    bool pretty_;
    std::string out_;
    std::vector<Group> stack_;
};

// Body of a quoted debug text (without the quotes): \" \\ \n \r \t \0 and
// \u{hex} for other non-printable characters.
void append_debug_escaped(std::string& out, std::string_view utf8, char quote);
// Shortest round-trip float text: 1.0, 0.5, 1e16, 1e-5.
std::string debug_float(double v);

}  // namespace zorv
