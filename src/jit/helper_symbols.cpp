/*
 * Tables of the C helpers compiled code can call: each row pairs a name and an address with a
 * signature and the kinds of entry it is meant for. Helpers with an address and declarations
 * without one are kept in separate tables, each handed out as a span over static storage, so
 * nothing is copied.
 */
#include "jit/helper_symbols.hpp"

#include <array>

#include "jit/helpers.hpp"

namespace zorv {

namespace {

constexpr uint8_t S = kJitEntryScript, F = kJitEntryFunction, L = kJitEntryLoop;

// The name is spelled once for both the string and the address, so the two cannot drift apart. The
// cast drops the function's type, so the compiler cannot check the signature letters: a helper
// whose parameters change needs its row changed by hand.
#define HELPER(name, params, result, entries) HelperSymbol{#name, reinterpret_cast<const void*>(&name), params, result, entries}

// The size must follow the rows: a 36th row would not compile, while a removed one would leave a
// blank entry at the end of the span.
const std::array<HelperSymbol, 35> kHelpers = {
    HELPER(jit_load_variable, "www", 'w', S | F | L),
    HELPER(jit_store_variable, "wwww", '-', S | F | L),
    HELPER(jit_load_local_slot, "ww", 'w', L),
    HELPER(jit_store_local_slot, "www", 'w', L),
    HELPER(jit_store_variable_from_stack, "ww", 'w', S | F | L),
    HELPER(jit_stack_push, "ww", '-', S | F),
    HELPER(jit_stack_pop, "w", 'w', S | F),
    HELPER(jit_obj_push_string, "www", 'w', L),
    HELPER(jit_obj_to_vm_stack, "ww", 'w', L),
    HELPER(jit_load_variable_float, "ww", 'd', S | L),
    HELPER(jit_store_variable_float, "wwd", '-', S | L),
    HELPER(jit_check_type_int, "ww", 'w', L),
    HELPER(jit_check_type_float, "ww", 'w', L),
    HELPER(jit_call_function, "www", 'w', S | F),
    HELPER(jit_push_int, "ww", 'w', F),
    HELPER(jit_set_return_int, "ww", 'w', F),
    HELPER(jit_get_return_int, "w", 'w', F),
    HELPER(jit_get_arg, "ww", 'w', F),
    HELPER(jit_dict_get, "w", 'w', S | F),
    HELPER(jit_dict_set, "w", 'w', S | F),
    HELPER(jit_local_slot_dict_get, "www", 'w', S | L),
    HELPER(jit_local_slot_dict_set, "wwww", 'w', S | L),
    HELPER(jit_local_slot_int_dict_get, "www", 'w', S | F | L),
    HELPER(jit_local_slot_int_dict_set, "wwww", 'w', S | F | L),
    HELPER(jit_int_dict_unique_ptr, "ww", 'w', F | L),
    // The pointer reads take the context last, for their side exits.
    HELPER(jit_int_dict_get_ptr, "www", 'w', F | L),
    HELPER(jit_int_dict_set_ptr, "www", 'w', F | L),
    HELPER(jit_dense_int_dict_int_get_ptr, "www", 'w', F | L),
    HELPER(jit_dense_int_dict_int_set_ptr, "www", 'w', F | L),
    HELPER(jit_dense_int_dict_int_full_get_ptr, "www", 'w', F | L),
    HELPER(jit_dense_int_dict_int_full_set_ptr, "www", 'w', F | L),
    HELPER(jit_make_dict, "ww", 'w', S | F | L),
    HELPER(jit_make_dict_with_keys, "www", 'w', S | F | L),
    HELPER(jit_append_const_string_in_place, "wwww", 'w', S | F | L),
    HELPER(jit_append_const_char_in_place, "www", 'w', S | F | L),
};

#undef HELPER

// Written without HELPER, which needs a function whose address it can take. Their address is null,
// so code that binds addresses must not treat these rows like those of `kHelpers`.
const std::array<HelperSymbol, 2> kUnregistered = {
    HelperSymbol{"jit_check_int_guard", nullptr, "ww", 'w', S},
    HelperSymbol{"jit_check_float_guard", nullptr, "ww", 'w', S},
};

}  // namespace

std::span<const HelperSymbol> runtime_helper_symbols() { return kHelpers; }

std::span<const HelperSymbol> unregistered_script_declarations() { return kUnregistered; }

}  // namespace zorv
