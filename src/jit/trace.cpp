#include "jit/trace.hpp"

#include <cstdio>
#include <cstdlib>

#include "utf8_text.hpp"

namespace zorv {

bool jit_switch_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && is_valid_utf8(value);
}

void jit_trace(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace zorv
