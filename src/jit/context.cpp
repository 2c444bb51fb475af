/*
 * Records compiled code's side exits and gives integer keys their text.
 */
#include "jit/context.hpp"

#include <string>

#include "vm/vm.hpp"

namespace zorv {

void jit_side_exit(JitContext* ctx, int64_t code, std::string message) {
    // Zero means nothing is pending, so a `code` of 0 would not block a later exit.
    if (!ctx || ctx->exit_code != 0) return;
    ctx->exit_code = code;
    ctx->exit_message = std::move(message);
}

StrRef jit_key_to_shared_str(Vm* vm, int64_t key) {
    if (vm) return vm->int_key_string(key);
    return make_text(std::to_string(key));
}

}  // namespace zorv
