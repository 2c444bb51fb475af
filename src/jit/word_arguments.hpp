#pragma once
// A call's spilled arguments as compiled code hands them over: one word
// each, with two mask bits per argument, the low 32 marking Bools, the high
// 32 Floats, and both set for a frame slot's Value given by its address.
#include <cstdint>

#include "interpreter/value.hpp"
#include "jit/context.hpp"
#include "jit/site_kinds.hpp"

namespace zorv {

// Argument `i` of a block as its value (a slot's Value is copied).
inline Value jit_call_argument(int64_t i, const int64_t* words, int64_t masks) {
    if (masks == 0) return Value::from_int(words[i]);
    bool boolean = masks >> i & 1;
    bool real = static_cast<uint64_t>(masks) >> (32 + i) & 1;
    if (boolean && real) return *reinterpret_cast<const Value*>(words[i]);
    return jit_word_value(words[i], boolean ? kWordBool : real ? kWordFloat : kWordInt);
}

}  // namespace zorv
