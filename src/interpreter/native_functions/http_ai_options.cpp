// Placeholder bodies: AI options and messages are not built yet.
#include "interpreter/native_functions/http_ai.hpp"

#include "interpreter/value_ops.hpp"

namespace zorv {

namespace {
// Every failing stub here goes through this helper, so the caller sees its own native's name: fn
// "chat" gives "chat() is not available".
std::string not_built(std::string_view fn) { return std::string(fn) + "() is not available"; }
}  // namespace

// Forwards to dict_entries unchanged, so which values count as a dictionary is decided there.
std::optional<std::vector<std::pair<std::string, Value>>> value_to_dict_map(const Value& value) {
    return dict_entries(value);
}
Result<AiOptions, std::string> parse_ai_options(const std::vector<std::pair<std::string, Value>>&, std::string_view fn,
                                                bool, bool) {
    // The options and both flags go unread; even an empty option list fails, so a caller must
    // handle the error branch.
    return fail(not_built(fn));
}
Result<CassetteMode, std::string> parse_cassette_options(const std::vector<std::pair<std::string, Value>>&,
                                                         std::string_view fn) {
    return fail(not_built(fn));
}
Result<std::vector<Value>, std::string> normalize_chat_messages(const Value&, std::string_view fn) {
    return fail(not_built(fn));
}
Result<Value, std::string> normalize_chat_content(const Value&, std::string_view fn, std::string_view) {
    return fail(not_built(fn));
}
Result<std::vector<ToolCallRef>, std::string> check_tool_calls(const Value&, std::string_view fn) {
    return fail(not_built(fn));
}
// The return type has no error channel, so unlike its neighbours this drops both arguments and
// yields a default-constructed Value.
Value make_chat_message(std::string_view, Value) { return Value(); }
Status<std::string> merge_ai_options_body(DictMap&, const std::vector<std::pair<std::string, Value>>&,
                                          const std::vector<std::string_view>&, std::string_view fn) {
    return fail(not_built(fn));
}

}  // namespace zorv
