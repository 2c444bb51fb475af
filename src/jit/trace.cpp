#include "jit/trace.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "interpreter/value.hpp"
#include "process/env.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

bool read_switch(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && is_valid_utf8(value);
}

// The switches last read on this thread, by the name's address: the
// compiled loops ask at every entry, and the environment seldom changes.
struct SwitchRead {
    const char* name = nullptr;
    uint64_t generation = 0;
    bool set = false;
};

}  // namespace

bool jit_switch_set(const char* name) {
    thread_local std::array<SwitchRead, 16> reads;
    uint64_t generation = env_generation();
    for (SwitchRead& read : reads) {
        if (read.name == name && read.generation == generation) return read.set;
        if (read.name && read.name != name) continue;
        read = SwitchRead{name, generation, read_switch(name)};
        return read.set;
    }
    return read_switch(name);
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
