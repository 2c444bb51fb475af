// Parsing and writing the server's JSON.
#include "source_tools/lsp_server/lsp_json.hpp"

namespace zorv {

namespace {

// Thrown by the parser callback: nlohmann has no depth limit of its own.
struct TooDeep {};

// The description without nlohmann's "[json.exception...] " tag.
std::string reader_description(const std::exception& error) {
    std::string text = error.what();
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}

}  // namespace

Result<LspJson, std::string> parse_lsp_json(std::string_view text) {
    auto limit = [](int depth, LspJson::parse_event_t event, LspJson&) {
        bool opens = event == LspJson::parse_event_t::object_start || event == LspJson::parse_event_t::array_start;
        // The outermost value starts at depth 0, so 128 nested levels pass and the opening of the
        // 129th throws. TooDeep is no std::exception, so it needs its own handler below.
        if (opens && depth >= kLspJsonMaxDepth) throw TooDeep{};
        return true;
    };
    try {
        return LspJson::parse(text.begin(), text.end(), limit);
    } catch (const TooDeep&) {
        return fail(std::string("nesting depth exceeds ") + std::to_string(kLspJsonMaxDepth));
    } catch (const std::exception& error) {
        return fail(reader_description(error));
    }
}

Result<std::string, std::string> serialize_lsp_json(const LspJson& value) {
    try {
        // With its default error handler dump throws on a string that is not UTF-8; the catch
        // turns that into a failure.
        return value.dump();
    } catch (const std::exception& error) {
        return fail(reader_description(error));
    }
}

const LspJson* lsp_member(const LspJson* value, std::string_view name) {
    // Accepting null lets callers chain lookups and test only the last result. The pointer refers
    // into `value`, and a member whose JSON value is null still counts as present.
    if (value == nullptr || !value->is_object()) return nullptr;
    auto found = value->find(name);
    return found == value->end() ? nullptr : &*found;
}

std::optional<uint64_t> lsp_unsigned(const LspJson* value) {
    // The parser stores 5 as unsigned but -5 as signed and 5.0 as floating point, so those two
    // give none.
    if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
    return value->get<uint64_t>();
}

std::optional<std::string> lsp_string(const LspJson* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace zorv
