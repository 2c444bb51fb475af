// Rename within one text: the new name is checked, the references query
// gives the occurrences, and each line's edits are applied right to left
// so that the columns of the ones still to come stay valid.
#include "source_tools/lsp_rename.hpp"

#include <algorithm>
#include <map>

#include "builtins/unicode_props.hpp"
#include "source_tools/lsp_queries/definition.hpp"
#include "source_tools/lsp_queries/query_text.hpp"
#include "parser/lexer.hpp"

namespace zorv {

namespace {

// Carries a rename through stages that can each stop with a message: check the new name, lex the
// text, find the identifier under the cursor, gather its references, then patch a copy split into
// lines. Edits refer to the columns of the original text, which is why their order within a line
// matters. A failure drops the copy, so a half-renamed text is not returned. Each line keeps its
// own ending, so a text with mixed endings comes back with the same mix.
struct SourceLine {
    std::string content;
    std::string_view ending;  // "\r\n", "\n" or none
};

std::vector<uint32_t> code_points(std::string_view text) {
    std::vector<uint32_t> points;
    for (size_t i = 0; i < text.size();) {
        auto [cp, length] = code_point_at(text, i);
        points.push_back(cp);
        i += length;
    }
    return points;
}

// Returns the message to show, or nothing when the name is acceptable. The character tests come
// first because they can name the exact problem; the lexer then has the last word.
std::optional<std::string> new_name_problem(std::string_view name) {
    if (name.empty()) return "New symbol name must not be empty";
    std::vector<uint32_t> points = code_points(name);
    if (!is_unicode_alphabetic(points[0]) && points[0] != '_') {
        return "New symbol name must start with a letter or underscore";
    }
    for (size_t i = 1; i < points.size(); ++i) {
        uint32_t c = points[i];
        if (!is_unicode_alphabetic(c) && !is_unicode_numeric(c) && c != '_') {
            return "New symbol name must contain only letters, numbers, or underscores";
        }
    }
    LexResult lexed = tokenize(name, std::nullopt);
    if (!lexed.errors.empty()) return "New symbol name must be a valid identifier";
    // A usable name lexes to exactly two tokens, an identifier and the end of the text. A keyword
    // passes the character tests above, and only shows here because its token is not an
    // identifier.
    if (lexed.tokens.size() != 2 || !lexed.tokens[0].is_identifier() || !lexed.tokens[1].is_eof()) {
        return "New symbol name must not be a reserved keyword";
    }
    return std::nullopt;
}

std::vector<SourceLine> split_source_lines(std::string_view text) {
    std::vector<SourceLine> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t feed = text.find('\n', begin);
        if (feed == std::string_view::npos) break;
        // The `feed > begin` test keeps the look back inside the current line, so an empty line
        // does not read a byte of the one before.
        bool crlf = feed > begin && text[feed - 1] == '\r';
        // The flag counts as 1 in the subtraction and so cuts off the `\r`. The endings are views
        // of string literals and stay valid for as long as the program runs.
        lines.push_back({std::string(text.substr(begin, feed - begin - crlf)), crlf ? "\r\n" : "\n"});
        begin = feed + 1;
    }
    // Text after the last feed becomes a line without an ending. `a\n` gives one line, with no
    // empty one after it, while an empty text still gives one empty line.
    if (begin < text.size() || lines.empty()) lines.push_back({std::string(text.substr(begin)), ""});
    return lines;
}

// Byte offset of each character of a line, and the line's size last.
std::vector<size_t> char_offsets(std::string_view content) {
    std::vector<size_t> offsets;
    for (size_t i = 0; i < content.size(); ++i) {
        if ((static_cast<unsigned char>(content[i]) & 0xC0) != 0x80) offsets.push_back(i);
    }
    // The extra entry lets a range end at the end of the line without a special case. `añb` gives
    // 0, 1, 3 and 4, which is three characters and the size.
    offsets.push_back(content.size());
    return offsets;
}

// Replaces the name in place and returns nothing, or returns a message and leaves the content as
// it was.
std::optional<std::string> apply_edit(std::string& content, const RenameEdit& edit) {
    std::vector<size_t> offsets = char_offsets(content);
    uint64_t chars = offsets.size() - 1;
    uint64_t start = edit.column == 0 ? 0 : edit.column - 1;
    uint64_t end = start + text_char_count(edit.old_name);
    std::string position = std::to_string(edit.line) + ":" + std::to_string(edit.column);
    // This must precede the offset lookups below. `total` at column 5 covers characters 4 up to 9,
    // and an end equal to the character count is allowed because the offsets hold one entry more.
    if (end > chars) return "Rename target " + position + " is out of bounds";
    std::string_view found = std::string_view(content).substr(offsets[start], offsets[end] - offsets[start]);
    // The old name must really stand at the target, so a misplaced column gives an error instead
    // of overwriting other text.
    if (found != edit.old_name) {
        return "Rename target " + position + " expected '" + edit.old_name + "' but found '" + std::string(found) +
               "'";
    }
    content.replace(offsets[start], offsets[end] - offsets[start], edit.new_name);
    return std::nullopt;
}

Result<std::string, std::string> apply_edits(std::string_view text, const std::vector<RenameEdit>& edits) {
    std::vector<SourceLine> lines = split_source_lines(text);
    // Keeps the lines in the order in which the edits first name them, so the first error reported
    // follows the edits' order and not the map's sorted keys.
    std::vector<uint64_t> line_order;
    std::map<uint64_t, std::vector<RenameEdit>> groups;
    for (const RenameEdit& edit : edits) {
        auto& group = groups[edit.line];
        if (group.empty()) line_order.push_back(edit.line);
        group.push_back(edit);
    }
    for (uint64_t line : line_order) {
        if (line == 0 || line > lines.size()) {
            return fail("Rename target line " + std::to_string(line) + " is out of range");
        }
        auto& group = groups[line];
        // Renaming `a` to `long` in `a + a` must change column 5 first. Starting with column 1
        // would move the second `a` to column 8, and its check would fail.
        std::stable_sort(group.begin(), group.end(),
                         [](const RenameEdit& a, const RenameEdit& b) { return a.column > b.column; });
        for (const RenameEdit& edit : group) {
            if (auto problem = apply_edit(lines[line - 1].content, edit)) return fail(std::move(*problem));
        }
    }
    std::string joined;
    joined.reserve(text.size());
    for (const SourceLine& line : lines) {
        joined += line.content;
        joined += line.ending;
    }
    return joined;
}

}  // namespace

Result<RenameResult, std::string> rename_symbol(std::string_view text, uint64_t line, uint64_t column,
                                                std::string_view new_name) {
    if (auto problem = new_name_problem(new_name)) return fail(std::move(*problem));
    LexResult lexed = tokenize(text, std::nullopt);
    // Tokens are consulted only when the text lexed without errors. Otherwise the caller gets the
    // same message as for a cursor that is on no identifier.
    auto cursor = lexed.errors.empty() && lexed.unlisted_errors == 0
                      ? identifier_at_cursor(lexed.tokens, line, column)
                      : std::nullopt;
    if (!cursor) return fail(std::string("No identifier found at cursor location"));
    std::string old_name(lexed.tokens[*cursor].text.view());
    // An unchanged name is a success with no edits, decided before any references are searched.
    if (old_name == new_name) return RenameResult{{}, std::string(text)};
    std::vector<ReferenceSite> sites = find_references(text, line, column, true);
    if (sites.empty()) return fail(std::string("No rename targets found for symbol under cursor"));
    RenameResult result;
    for (const ReferenceSite& site : sites) {
        // Each edit carries the name under the cursor as the old one, which apply_edit then
        // compares with the text at that site.
        result.edits.push_back({site.line, site.column, old_name, std::string(new_name)});
    }
    auto updated = apply_edits(text, result.edits);
    if (!updated) return fail(std::move(updated.error()));
    result.updated_source = std::move(*updated);
    return result;
}

}  // namespace zorv
