// The HTTP family offers each call to its groups of arms in turn; a group
// claims its own names and declines the rest.
#include "interpreter/native_functions/http/http.hpp"

#include <array>

#include "interpreter/native_functions/http/arms.hpp"
#include "interpreter/native_functions/http/jwt.hpp"

namespace zorv {
namespace {

constexpr std::array<NativeHandler, 8> kHttpArms{
    call_http_verb_arms,     call_http_request_arms,    call_http_builder_arms, call_http_transfer_arms,
    call_http_jwt_native,    call_http_ai_message_arms, call_http_ai_chat_arms, call_http_ai_stream_arms,
};

}  // namespace

NativeOutcome call_http_native(NativeContext& context, std::string_view name, std::span<const Value> args) {
    // Every name of the family is 7 to 19 bytes long: others pass at once.
    if (name.size() < 7 || name.size() > 19) return native_not_handled();
    for (NativeHandler arms : kHttpArms) {
        if (NativeOutcome outcome = arms(context, name, args)) return outcome;
    }
    return native_not_handled();
}

}  // namespace zorv
