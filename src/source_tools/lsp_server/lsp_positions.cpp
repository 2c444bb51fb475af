// LSP positions, ranges, request parameters and file URIs.
#include "source_tools/lsp_server/lsp_positions.hpp"

#include "support/ascii_digits.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Byte length of the UTF-8 sequence that starts with `lead`.
size_t sequence_bytes(unsigned char lead) {
    // Meant for lead bytes only: a continuation byte would count as 2, so callers must step from
    // one sequence start to the next.
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Stops at the largest value instead of wrapping, so a huge line or length sent by a client cannot
// turn into a small one.
uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The addressable content of line `line`: its start offset and its bytes
// without the line feed and one carriage return before it.
struct LineContent {
    uint64_t start = 0;
    std::string_view content;
};

std::optional<LineContent> find_line(std::string_view text, uint64_t line) {
    size_t start = 0;
    for (uint64_t k = 0; k < line; ++k) {
        size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) return std::nullopt;
        start = feed + 1;
    }
    size_t feed = text.find('\n', start);
    std::string_view content = text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    // With the "\r" cut off, a position behind it is past the end: in "ab\r\n" character 2 is the
    // last one accepted.
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    return LineContent{start, content};
}

// Walks the content to the UTF-16 offset `character`; gives the characters
// and bytes passed, or none inside a surrogate pair or past the end.
struct Walked {
    uint64_t characters = 0;
    uint64_t bytes = 0;
};

std::optional<Walked> walk_to_character(std::string_view content, uint64_t character) {
    if (content.empty()) return character == 0 ? std::optional<Walked>(Walked{}) : std::nullopt;
    uint64_t units = 0, characters = 0;
    size_t i = 0;
    while (i < content.size()) {
        // Tested before each character is consumed, so the result counts just what lies before the
        // position.
        if (units == character) return Walked{characters, i};
        size_t len = sequence_bytes(static_cast<unsigned char>(content[i]));
        units = saturating_add(units, len == 4 ? 2 : 1);
        // The target was jumped over, which happens only inside a surrogate pair. In "a😀b" the
        // units run 0, 1, 3, 4: character 2 gives none, character 3 gives 2 characters and 5
        // bytes.
        if (character < units) return std::nullopt;
        ++characters;
        i += len;
    }
    // The position right behind the last character is valid; anything further is not.
    if (units == character) return Walked{characters, content.size()};
    return std::nullopt;
}

// Reads {"line": n, "character": n}.
std::optional<std::pair<uint64_t, uint64_t>> read_point(const LspJson* point) {
    // Both lookups cope with a null `point`, so a missing object, a missing member and a negative
    // or fractional number all end as none.
    auto line = lsp_unsigned(lsp_member(point, "line"));
    auto character = lsp_unsigned(lsp_member(point, "character"));
    if (!line || !character) return std::nullopt;
    return std::pair{*line, *character};
}

}  // namespace

// The table holds at least one line, since an empty text gives one empty line. The views are valid
// only while the text lives unchanged.
LineTable build_line_table(std::string_view text) {
    LineTable table;
    size_t start = 0;
    while (true) {
        size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            table.lines.push_back(text.substr(start));
            return table;
        }
        table.lines.push_back(text.substr(start, feed - start));
        start = feed + 1;
    }
}

// Each four-byte character adds two units, every other one adds one: 2 characters of "a😀b" make 3
// units. A count beyond the line gives the units of the whole line.
uint64_t utf16_units(std::string_view line_text, uint64_t characters) {
    uint64_t units = 0, passed = 0;
    size_t i = 0;
    while (i < line_text.size() && passed < characters) {
        size_t len = sequence_bytes(static_cast<unsigned char>(line_text[i]));
        units += len == 4 ? 2 : 1;
        ++passed;
        i += len;
    }
    return units;
}

uint64_t utf16_length(std::string_view text) {
    uint64_t units = 0;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Continuation bytes add nothing, so each character is counted once, at its lead byte;
        // "é😀" gives 1 + 2 = 3. Line breaks count as well.
        if ((byte & 0xC0) == 0x80) continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

uint64_t utf16_column(const LineTable& table, uint64_t line, uint64_t column) {
    uint64_t index = line == 0 ? 0 : line - 1;
    // Returning early for columns 0 and 1 also keeps `column - 1` below from wrapping. For the
    // line "a😀b", column 3 has 2 characters before it and gives 3.
    if (column <= 1 || index >= table.lines.size()) return 0;
    return utf16_units(table.lines[index], column - 1);
}

LspJson lsp_position_json(uint64_t line, uint64_t character) {
    // A brace list whose entries are all pairs starting with a string becomes a JSON object; the
    // response builders rely on this too.
    return LspJson{{"character", character}, {"line", line}};
}

LspJson lsp_range_json(uint64_t start_line, uint64_t start_character, uint64_t end_line, uint64_t end_character) {
    return LspJson{{"end", lsp_position_json(end_line, end_character)},
                   {"start", lsp_position_json(start_line, start_character)}};
}

LspJson span_range(const LineTable& table, uint64_t line, uint64_t column, uint64_t length) {
    uint64_t lsp_line = line == 0 ? 0 : line - 1;
    return lsp_range_json(lsp_line, utf16_column(table, line, column), lsp_line,
                          utf16_column(table, line, saturating_add(column, length)));
}

std::optional<std::string> read_text_document_uri(const LspJson* params) {
    // None covers every failure alike: no params, no "textDocument", no "uri", or a "uri" that is
    // not a string.
    return lsp_string(lsp_member(lsp_member(params, "textDocument"), "uri"));
}

std::optional<EnginePosition> read_lsp_position(const LspJson* params, std::string_view text) {
    auto point = read_point(lsp_member(params, "position"));
    if (!point) return std::nullopt;
    auto column = lsp_position_to_column(text, point->first, point->second);
    if (!column) return std::nullopt;
    return EnginePosition{saturating_add(point->first, 1), saturating_add(*column, 1)};
}

// Checks only the form and the order of the two points, not whether they exist in a document;
// text_in_lsp_range does that when it resolves them.
std::optional<LspRange> read_lsp_range(const LspJson* params) {
    const LspJson* range = lsp_member(params, "range");
    auto start = read_point(lsp_member(range, "start"));
    auto end = read_point(lsp_member(range, "end"));
    if (!start || !end) return std::nullopt;
    // Pairs compare by line first, then by character, so (2, 0) comes after (1, 9). Equal points
    // pass as an empty range.
    if (*end < *start) return std::nullopt;
    return LspRange{start->first, start->second, end->first, end->second};
}

Result<FormatOptions, std::string> read_format_options(const LspJson* params) {
    // Only the indent width comes from the client; line length and import sorting are the same for
    // every request.
    FormatOptions options;
    options.indent_width = 4;
    options.line_length = 100;
    options.sort_imports = true;
    // Absent, the width stays 4; present, anything but a width we can
    // honour is refused alike, never quietly replaced by another.
    if (const LspJson* tab_size = lsp_member(lsp_member(params, "options"), "tabSize")) {
        // lsp_unsigned refuses 4.0, -1, "4" and null, so those land in the same error as a width
        // out of range. The check also bounds the value before the cast to size_t.
        auto width = lsp_unsigned(tab_size);
        if (!width || *width < 1 || *width > kMaxIndentWidth) {
            return fail("tabSize must be an integer from 1 to " + std::to_string(kMaxIndentWidth));
        }
        options.indent_width = static_cast<size_t>(*width);
    }
    return options;
}

// Gives a 0-based count, so read_lsp_position adds 1 for the engine. It shares its search and walk
// with lsp_position_to_offset, and both accept exactly the same positions.
std::optional<uint64_t> lsp_position_to_column(std::string_view text, uint64_t line, uint64_t character) {
    auto found = find_line(text, line);
    if (!found) return std::nullopt;
    auto walked = walk_to_character(found->content, character);
    if (!walked) return std::nullopt;
    return walked->characters;
}

std::optional<uint64_t> lsp_position_to_offset(std::string_view text, uint64_t line, uint64_t character) {
    auto found = find_line(text, line);
    if (!found) return std::nullopt;
    auto walked = walk_to_character(found->content, character);
    if (!walked) return std::nullopt;
    return found->start + walked->bytes;
}

// The end is exclusive, and a range over several lines keeps the line breaks between them exactly
// as they stand in the text.
std::optional<std::string> text_in_lsp_range(std::string_view text, const LspRange& range) {
    auto start = lsp_position_to_offset(text, range.start_line, range.start_character);
    auto end = lsp_position_to_offset(text, range.end_line, range.end_character);
    if (!start || !end || *end > text.size() || *end < *start) return std::nullopt;
    auto boundary = [&](uint64_t offset) {
        // The size test must come first: an offset at the very end is a valid boundary but has no
        // byte to look at.
        return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
    };
    if (!boundary(*start) || !boundary(*end)) return std::nullopt;
    return std::string(text.substr(*start, *end - *start));
}

std::optional<std::string> file_uri_to_path(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.substr(0, scheme.size()) != scheme) return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        // The bound makes sure both digits exist. A "%" without two hex digits behind it is kept
        // as an ordinary character.
        if (rest[i] == '%' && i + 2 < rest.size()) {
            int high = hex_digit_value(rest[i + 1]);
            int low = hex_digit_value(rest[i + 2]);
            if (high >= 0 && low >= 0) {
                path.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        path.push_back(rest[i]);
    }
    // Checked after decoding, because escapes can produce any byte: "%FF" gives none although the
    // URI itself is plain ASCII.
    if (!is_valid_utf8(path)) return std::nullopt;
    return path;
}

// Keeps the order of the hints and copies each one unchanged; hints that are no array give an
// empty array.
LspJson filter_inlay_hints_by_range(const LspJson& hints, const LspRange& range) {
    LspJson kept = LspJson::array();
    if (!hints.is_array()) return kept;
    std::pair start{range.start_line, range.start_character};
    std::pair end{range.end_line, range.end_character};
    for (const LspJson& hint : hints) {
        const LspJson* position = lsp_member(&hint, "position");
        // A missing or malformed coordinate counts as 0. With the range (1, 4) to (3, 0), a hint
        // at (2, 50) stays and one at (3, 0) goes; an empty range keeps none.
        std::pair at{lsp_unsigned(lsp_member(position, "line")).value_or(0),
                     lsp_unsigned(lsp_member(position, "character")).value_or(0)};
        if (start <= at && at < end) kept.push_back(hint);
    }
    return kept;
}

LspJson invalid_params_response(const LspJson& id, std::string_view message) {
    // -32602 is JSON-RPC's code for invalid parameters; the request's id is echoed so that the
    // client can match the answer.
    return LspJson{{"error", {{"code", -32602}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

}  // namespace zorv
