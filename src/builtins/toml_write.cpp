// The TOML document writer: bare keys where TOML allows them, basic
// strings with escapes everywhere else, inline arrays and tables inside
// values, sections for nested tables.
#include "builtins/toml_write.hpp"

#include <charconv>
#include <cmath>

#include "builtins/json_escape.hpp"

namespace zorv {
namespace {

// Only ASCII letters, digits, '_' and '-' pass. A key such as "a.b" must be quoted or it would
// read back as two nested keys, and an empty key can only be written as "".
bool is_bare_key(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// A basic string takes JSON's escapes, DEL included, in upper-case hex.
void append_basic_string(std::string& out, std::string_view text) {
    append_json_string(out, text, {.non_utf8 = NonUtf8::Keep, .upper_hex = true, .escape_delete = true});
}

void append_key(std::string& out, std::string_view key) {
    if (is_bare_key(key)) {
        out += key;
    } else {
        append_basic_string(out, key);
    }
}

// TOML floats need a fraction or an exponent; the specials are words.
void append_float(std::string& out, double value) {
    // The specials go first: to_chars would spell infinity "inf", which has neither a point nor an
    // 'e' and would gain ".0" below. The sign of a NaN is dropped.
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "inf" : "-inf";
        return;
    }
    char buf[32];
    // Gives the shortest digits that read back as the same double, which fit in the buffer.
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    std::string_view text(buf, static_cast<size_t>(end - buf));
    out += text;
    // 3.0 comes out as "3" and would read back as an integer, so it becomes "3.0"; 0.5 and 1e+30
    // are left as they are.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// An empty array must answer false: as a section it would write no header at all and its key would
// vanish, while inline it becomes "[]".
bool is_array_of_tables(const toml::node& node) {
    const toml::array* array = node.as_array();
    return array != nullptr && !array->empty() && array->is_array_of_tables();
}

void append_inline(std::string& out, const toml::node& node);

// Calls append_inline for its values, which comes back here for nested tables, so everything under
// an inline value stays on one line: { a = 1, b = [ 2, 3 ] }.
void append_inline_table(std::string& out, const toml::table& table) {
    if (table.empty()) {
        out += "{}";
        return;
    }
    out += "{ ";
    bool first = true;
    for (const auto& [key, value] : table) {
        if (!first) out += ", ";
        first = false;
        append_key(out, key.str());
        out += " = ";
        append_inline(out, value);
    }
    out += " }";
}

void append_inline(std::string& out, const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: append_basic_string(out, node.as_string()->get()); break;
        case toml::node_type::integer: out += std::to_string(node.as_integer()->get()); break;
        case toml::node_type::floating_point: append_float(out, node.as_floating_point()->get()); break;
        case toml::node_type::boolean: out += node.as_boolean()->get() ? "true" : "false"; break;
        case toml::node_type::array: {
            const toml::array& array = *node.as_array();
            if (array.empty()) {
                out += "[]";
                break;
            }
            out += "[ ";
            for (size_t i = 0; i < array.size(); ++i) {
                if (i > 0) out += ", ";
                append_inline(out, array[i]);
            }
            out += " ]";
            break;
        }
        case toml::node_type::table: append_inline_table(out, *node.as_table()); break;
        default: break;  // date and time values are never built from script values
    }
}

class DocumentWriter {
public:
    std::string out;

    // Plain values must come before any child section, because a key line belongs to the latest
    // header above it. {a=1, b={c=2}, d=[{e=3}]} gives a = 1, then [b] with c = 2, then [[d]] with
    // e = 3.
    void section(const toml::table& table, const std::string& path) {
        for (const auto& [key, value] : table) {
            if (value.is_table() || is_array_of_tables(value)) continue;
            append_key(out, key.str());
            out += " = ";
            append_inline(out, value);
            out += "\n";
        }
        for (const auto& [key, value] : table) {
            if (!value.is_table()) continue;
            std::string child = child_path(path, key.str());
            // The header is written even when the table holds no plain values, so an empty table
            // survives.
            header("[" + child + "]");
            section(*value.as_table(), child);
        }
        for (const auto& [key, value] : table) {
            if (!is_array_of_tables(value)) continue;
            std::string child = child_path(path, key.str());
            for (const toml::node& element : *value.as_array()) {
                header("[[" + child + "]]");
                // Each element's own sections follow its header at once, since a path through d
                // refers to the latest [[d]] element.
                section(*element.as_table(), child);
            }
        }
    }

private:
    // The path holds keys already quoted where needed, so only the new key is rendered: "a" and
    // the key "b.c" give a."b.c".
    static std::string child_path(const std::string& path, std::string_view key) {
        std::string child = path;
        if (!child.empty()) child += ".";
        append_key(child, key);
        return child;
    }

    void header(const std::string& text) {
        // A blank line parts sections, but none opens the document.
        if (!out.empty()) out += "\n";
        out += text;
        out += "\n";
    }
};

}  // namespace

std::string write_toml_document(const toml::table& root) {
    DocumentWriter writer;
    // The root has an empty path and no header; an empty root gives an empty text.
    writer.section(root, "");
    return std::move(writer.out);
}

// Lets callers that assemble TOML themselves quote keys exactly as whole documents do.
void append_toml_key(std::string& out, std::string_view key) { append_key(out, key); }

void append_toml_string(std::string& out, std::string_view text) { append_basic_string(out, text); }

}  // namespace zorv
