// Kind feedback of the sites compiled code cannot type ahead.
#include "jit/site_kinds.hpp"

#include <bit>

namespace zorv {

int64_t jit_word_kind_of(const Value& value) noexcept {
    switch (value.tag()) {
        case ValueTag::Int: return kWordInt;
        case ValueTag::Float: return kWordFloat;
        case ValueTag::Bool: return kWordBool;
        default: return kSiteMixed;
    }
}

Value jit_word_value(int64_t word, int64_t kind) noexcept {
    if (kind == kWordBool) return Value::from_bool(word != 0);
    if (kind == kWordNull) return Value::null();
    if (kind == kWordFloat) return Value::from_float(std::bit_cast<double>(word));
    return Value::from_int(word);
}

Value jit_spilled_word(const int64_t* words, int64_t kinds, int64_t i) noexcept {
    int64_t kind = kinds >> i & 1 ? kWordBool : kinds >> (32 + i) & 1 ? kWordFloat : kWordInt;
    return jit_word_value(words[i], kind);
}

bool jit_site_word(JitContext* ctx, int64_t* site, int64_t expected, const Value& value, int64_t& word) noexcept {
    int64_t kind = jit_word_kind_of(value);
    if (kind == expected) {
        word = kind == kWordFloat ? std::bit_cast<int64_t>(value.as_float())
               : kind == kWordBool ? int64_t{value.as_bool()}
                                   : value.as_int();
        return true;
    }
    // Only a word of another kind is worth a new compilation; a site that
    // changes its mind a second time stays compiled for Ints.
    if (site && kind != kSiteMixed && *site == expected) {
        *site = expected == kWordInt ? kind : kSiteMixed;
        if (ctx) ctx->kinds_learned = true;
    }
    return false;
}

}  // namespace zorv
