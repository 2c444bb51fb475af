#pragma once
// Sites whose result kind only running tells: a call's result, an element
// read, a name load. Each is compiled for the kind it last gave; a helper
// that meets another kind records it, hands the value to the VM as before
// and flags the context, so the tier compiles the unit again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bytecode/chunk.hpp"

#include "interpreter/value.hpp"
#include "jit/context.hpp"
#include "vm/field_cache.hpp"

namespace zorv {

// Where a field site last found its field in a struct's table: the key
// object at that entry is the shape guard (structs built by one literal
// share their key objects), checked before the entry is read.
struct JitFieldSite {
    const void* key = nullptr;
    uint32_t position = 0;
    // Held while remembered, so its address names no other key later.
    StrRef held;
    // The code took `position` and `key` as constants: a helper that
    // finds the field elsewhere asks for a new compilation, which reads
    // the site where it lies from then on (`moved`).
    bool baked = false;
    bool moved = false;
    // A comparison with null: the globals' structure when `key`'s struct
    // was found to have no operator method for it, and the struct's type
    // number (structs of other types may share their key objects).
    uint64_t epoch = 0;
    uint16_t type_id = 0;
    // A method call's read: the VM's cache of the method's binding.
    FieldCache method;
    // `a[i].m()` compiled with no sample of the array (a function unit's
    // local): the first struct the read met, kept to guess the receiver's
    // type when the unit is compiled again, which that read then asks for.
    bool wants_receiver = false;
    Value receiver;
};

// The field of `fields` named `name` by the site's remembered entry when
// that entry still holds the same key object, else by name (then
// remembered where it lay); null when the struct has no such field.
const Value* jit_cached_field(const DictMap& fields, const StrRef& name, JitFieldSite* site);

// What a call site whose result the next instruction drops expects: any
// value, of which the code keeps nothing.
inline constexpr int64_t kWordDiscarded = 6;

// The word kind a value travels as in compiled code, or kSiteMixed for
// any other value.
int64_t jit_word_kind_of(const Value& value) noexcept;
// The value a word of a kind (Int, Float, Bool or Null) stands for.
Value jit_word_value(int64_t word, int64_t kind) noexcept;
// Word i of a literal's spilled words (Bool bit i, Float bit 32 + i of
// `kinds`) as its value.
Value jit_spilled_word(const int64_t* words, int64_t kinds, int64_t i) noexcept;
// The value's word when its kind is `expected`; otherwise false, with the
// new kind noted at `site` (a site that already changed once is mixed).
bool jit_site_word(JitContext* ctx, int64_t* site, int64_t expected, const Value& value, int64_t& word) noexcept;

// The IndexGet that reads an element of the global the load at `pc`
// names, past a key of words (`g[i + 1]`): a site whose kind the global's
// elements foretell.
std::optional<size_t> jit_global_element_read(const BytecodeChunk& chunk, size_t pc);

}  // namespace zorv
