// The HTTP family offers each call to its groups of arms in turn; a group
// claims its own names and declines the rest.
#include "interpreter/native_functions/http.hpp"

#include <array>

#include "interpreter/native_functions/http_jwt.hpp"

namespace zorv {
namespace {

constexpr std::array<NativeHandler, 1> kHttpArms{
    call_http_jwt_native,
};

}  // namespace

NativeOutcome call_http_native(NativeContext& context, std::string_view name, std::span<const Value> args) {
    for (NativeHandler arms : kHttpArms) {
        if (NativeOutcome outcome = arms(context, name, args)) return outcome;
    }
    return native_not_handled();
}

}  // namespace zorv
