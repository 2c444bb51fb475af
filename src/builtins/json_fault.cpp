#include "builtins/json_fault.hpp"

#include <algorithm>

#include "errors/errors.hpp"

namespace zorv {

namespace {

// A fault at a NUL stand-in, worded for the NUL it stands for.
std::string name_nul(std::string fault, std::string_view text, size_t position) {
    if (position == 0 || position > text.size() || text[position - 1] != '\0') return fault;
    static constexpr std::string_view kStandIn = "U+0001 (SOH) must be escaped to \\u0001";
    size_t at = fault.find(kStandIn);
    if (at != std::string::npos) fault.replace(at, kStandIn.size(), "U+0000 (NUL) must be escaped to \\u0000");
    return fault;
}

}  // namespace

// "at line L column C" for a byte position, the column counting the bytes
// of its line up to and including that position.
std::string line_and_column(std::string_view text, size_t position) {
    position = std::min(position, text.size());
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < position; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return "at line " + std::to_string(line) + " column " + std::to_string(position - line_start);
}

// The reader's description without its exception prefix and position and
// without the echo of the text it last read (which can be the whole
// input), with an early end of input said plainly.
std::string reader_fault(const std::string& what) {
    std::string_view text = what;
    if (text.rfind("[json.exception.", 0) == 0 && text.find("] ") != std::string_view::npos) {
        text.remove_prefix(text.find("] ") + 2);
    }
    size_t at = text.rfind("parse error", 0) == 0 ? 0 : std::string_view::npos;
    if (at != std::string_view::npos) {
        size_t colon = text.find(": ", at);
        if (colon != std::string_view::npos) text.remove_prefix(colon + 2);
    }
    std::string cleaned;
    size_t echo = text.find("; last read: '");
    if (echo != std::string_view::npos) {
        cleaned = std::string(text.substr(0, echo));
        size_t expected = text.rfind("'; expected ");
        if (expected != std::string_view::npos && expected > echo) cleaned += text.substr(expected + 1);
        text = cleaned;
    }
    if (text.find("unexpected end of input") != std::string_view::npos) {
        if (text.find("while parsing array") != std::string_view::npos) return "EOF while parsing a list";
        if (text.find("while parsing object") != std::string_view::npos) return "EOF while parsing an object";
        if (text.find("while parsing value") != std::string_view::npos) return "EOF while parsing a value";
    }
    return std::string(text);
}

std::string json_reader_fault_at(std::string_view text, const std::string& what, size_t position) {
    std::string fault = name_nul(reader_fault(what), text, position);
    return truncate_chars(fault) + " " + line_and_column(text, position);
}

}  // namespace zorv
