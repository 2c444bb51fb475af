#pragma once
// The JIT's trace and switch variables: set when present with any valid
// text, the empty text included; read at every use so a run can change them.
#include <string_view>

namespace zorv {

bool jit_switch_set(const char* name);
// One trace text to standard error, written as given.
void jit_trace(std::string_view text);

}  // namespace zorv
