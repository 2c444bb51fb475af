#pragma once
// The JIT's trace and switch variables: set when present with any valid
// text, the empty text included; read again after a run changes the
// environment.
#include <string>
#include <string_view>

namespace zorv {

class Value;

bool jit_switch_set(const char* name);
// One trace text to standard error, written as given.
void jit_trace(std::string_view text);
// DEBUG_JIT_CALL: the helpers' own trace of calls and variable loads.
bool jit_call_tracing();
// A value's debug text for a trace line; "<too deep>" past the nesting limit.
std::string jit_debug_text(const Value& value);

}  // namespace zorv
