#include "jit/trace.hpp"

#include <cstdio>
#include <cstdlib>

#include "interpreter/value.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

bool jit_switch_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && is_valid_utf8(value);
}

void jit_trace(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool jit_call_tracing() { return jit_switch_set("DEBUG_JIT_CALL"); }

std::string jit_debug_text(const Value& value) {
    auto text = value.debug_string();
    return text.ok() ? *text : std::string("<too deep>");
}

}  // namespace zorv
