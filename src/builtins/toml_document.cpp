#include "builtins/toml_document.hpp"

#include <exception>

#include "builtins/toml_nesting.hpp"
#include "builtins/toml_yaml.hpp"

namespace zorv {

namespace {

// The parser's description with the place it points at.
std::string parse_error_text(const toml::parse_error& error) {
    std::string text(error.description());
    const toml::source_position& at = error.source().begin;
    if (at.line > 0) text += " at line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
    return text;
}

}  // namespace

Result<toml::table, std::string> parse_toml_document(std::string_view text) {
    // A deep nest would take the recursive parser's stack; no file we read nests so.
    if (toml_nesting_bound(text, kDocumentMaxDepth) != 0) {
        return fail("document nests deeper than " + std::to_string(kDocumentMaxDepth) + " levels");
    }
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& error) {
        return fail(parse_error_text(error));
    } catch (const std::exception& error) {
        return fail(std::string(error.what()));
    }
}

}  // namespace zorv
