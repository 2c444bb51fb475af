#pragma once
// The runtime helpers compiled code calls: plain C functions over words
// (and doubles), never unwinding. Results: a status code, a done flag
// (1 done, 0 not), or a value word; what each means is beside it.
#include <cstdint>
#include <string>

#include "jit/context.hpp"
#include "jit/exit_plan.hpp"
#include "jit/leaf_calls.hpp"
#include "jit/site_kinds.hpp"
#include "jit/text_runs.hpp"

namespace zorv {
struct JitPlaceList;
struct JitPlaceSite;
}

extern "C" {

// ---- variables (helpers_variables.cpp) ------------------------------------
// The Int value of a variable; -1 when it is another kind and was pushed
// onto the stack; 0 with a side exit when the name is unbound.
int64_t jit_load_variable(zorv::JitContext* ctx, int64_t hash, int64_t unused);
void jit_store_variable(zorv::JitContext* ctx, int64_t hash, int64_t unused, int64_t value);
int64_t jit_store_variable_from_stack(zorv::JitContext* ctx, int64_t hash);
double jit_load_variable_float(zorv::JitContext* ctx, int64_t hash);
void jit_store_variable_float(zorv::JitContext* ctx, int64_t hash, double value);
int64_t jit_check_type_int(zorv::JitContext* ctx, int64_t hash);
int64_t jit_check_type_float(zorv::JitContext* ctx, int64_t hash);
int64_t jit_load_local_slot(zorv::JitContext* ctx, int64_t slot);
int64_t jit_store_local_slot(zorv::JitContext* ctx, int64_t slot, int64_t value);

// ---- stack, arguments, results, calls, objects (helpers_stack.cpp) --------
void jit_stack_push(zorv::JitContext* ctx, int64_t value);
int64_t jit_stack_pop(zorv::JitContext* ctx);
int64_t jit_push_int(zorv::JitContext* ctx, int64_t value);
int64_t jit_get_arg(zorv::JitContext* ctx, int64_t index);
int64_t jit_set_return_int(zorv::JitContext* ctx, int64_t value);
int64_t jit_get_return_int(zorv::JitContext* ctx);
int64_t jit_call_function(zorv::JitContext* ctx, int64_t unused, int64_t arg_count);
int64_t jit_obj_push_string(zorv::JitContext* ctx, int64_t bytes, int64_t length);
int64_t jit_obj_to_vm_stack(zorv::JitContext* ctx, int64_t handle);

// ---- dictionaries (helpers_dicts.cpp) --------------------------------------
int64_t jit_dict_get(zorv::JitContext* ctx);
int64_t jit_dict_set(zorv::JitContext* ctx);
int64_t jit_make_dict(zorv::JitContext* ctx, int64_t pairs);
int64_t jit_make_dict_with_keys(zorv::JitContext* ctx, int64_t key_list, int64_t count);
int64_t jit_local_slot_dict_get(zorv::JitContext* ctx, int64_t slot, int64_t key);
int64_t jit_local_slot_dict_set(zorv::JitContext* ctx, int64_t slot, int64_t key, int64_t value);
int64_t jit_local_slot_int_dict_get(zorv::JitContext* ctx, int64_t slot, int64_t key);
int64_t jit_local_slot_int_dict_set(zorv::JitContext* ctx, int64_t slot, int64_t key, int64_t value);
// Tagged pointer to a slot's unshared integer-keyed storage, or 0.
int64_t jit_int_dict_unique_ptr(zorv::JitContext* ctx, int64_t slot);
// Reads through a tagged pointer; a missing key or a non-Int element is a
// side exit on `ctx` (0 returned).
int64_t jit_int_dict_get_ptr(int64_t ptr, int64_t key, zorv::JitContext* ctx);
int64_t jit_dense_int_dict_int_get_ptr(int64_t ptr, int64_t key, zorv::JitContext* ctx);
int64_t jit_dense_int_dict_int_full_get_ptr(int64_t ptr, int64_t key, zorv::JitContext* ctx);
// Writes through a tagged pointer; 0 when the write would change the
// dictionary's representation, which only the slot helpers may do.
int64_t jit_int_dict_set_ptr(int64_t ptr, int64_t key, int64_t value);
int64_t jit_dense_int_dict_int_set_ptr(int64_t ptr, int64_t key, int64_t value);
int64_t jit_dense_int_dict_int_full_set_ptr(int64_t ptr, int64_t key, int64_t value);

// ---- strings (helpers_strings.cpp) -----------------------------------------
int64_t jit_append_const_string_in_place(zorv::JitContext* ctx, int64_t slot, int64_t bytes, int64_t length);
int64_t jit_append_const_char_in_place(zorv::JitContext* ctx, int64_t slot, int64_t code_point);
// `v == "text"` of the Value at `value` (a slot's, a global's place), by
// the VM's rules: 1 or 0, or a side exit for a struct (its `op_eq` decides).
int64_t jit_value_equals_text(zorv::JitContext* ctx, const zorv::Value* value, const zorv::Constant* text);
// `v < "text"` (op a CompareOp) of a text Value at `value`: 1 or 0; any
// other value leaves, for the VM to compare (or to raise) as it does.
int64_t jit_value_orders_text(zorv::JitContext* ctx, const zorv::Value* value, const zorv::Constant* text, int64_t op);
// The same of two Values where they lie (`c <= limit`, `a == b`): Equal
// of any two but a struct, an ordering of two texts or two Ints; else a
// side exit, for the VM to run the test.
int64_t jit_values_equal(zorv::JitContext* ctx, const zorv::Value* left, const zorv::Value* right);
int64_t jit_values_order(zorv::JitContext* ctx, const zorv::Value* left, const zorv::Value* right, int64_t op);
// The character of the text in frame slot `slot` at `key` tested (`op` a
// CompareOp, or kCharacterEquals) against a text constant or the Value
// of frame slot `other`: 1 or 0, or a side exit where the VM would raise
// or a struct's operator method would decide.
inline constexpr int64_t kCharacterEquals = -1;
int64_t jit_character_tests_text(zorv::JitContext* ctx, int64_t slot, int64_t key, const zorv::Constant* text,
                                 int64_t op);
int64_t jit_character_tests_slot(zorv::JitContext* ctx, int64_t slot, int64_t key, int64_t other, int64_t op);
// The address of the character's Value an element read of the text in
// frame slot `slot` at `key` gives, when it is ASCII (a Value that is
// never destroyed); 0 for any other read.
int64_t jit_character_place(zorv::JitContext* ctx, int64_t slot, int64_t key);
// A text run (text_runs.hpp) with its shown words spilled as a call's
// arguments: 1 when stored (a Held run: its temporary's address), 0 when
// nothing changed (the code leaves before the run).
int64_t jit_text_run(zorv::JitContext* ctx, const zorv::JitTextRun* run, const int64_t* words, int64_t kinds);
// `for x in g` of a generator in frame slot `slot`: 1 with the item's word
// of the site's kind in `word`, 0 when the body ended (or, with the side
// exit set, failed, or yielded no such word, which then waits on the VM
// stack), 2 when the slot holds no generator (nothing done).
int64_t jit_for_generator_step(zorv::JitContext* ctx, int64_t slot, int64_t* word, int64_t* site, int64_t expected);
// A run whose text is the key of an element read: the element's word of the
// site's kind, or a side exit with nothing changed.
int64_t jit_text_key_get(zorv::JitContext* ctx, const zorv::JitTextRun* run, const int64_t* words, int64_t kinds);

// ---- guarded code: entries, exits, names, calls, in-place indexes ---------
// (helpers_frames.cpp, helpers_calls.cpp). A value that is no word, a
// missing binding or a refused write is a side exit on `ctx`
// (kJitExitNotWord) with nothing changed; a failed call is kJitExitError
// with `pending_error` set. Kinds are JitWordKind, plus kWordNull and
// kWordCallee (a handle of a callee held for a pending call).
int64_t jit_slot_int(zorv::JitContext* ctx, int64_t slot);
void jit_slot_store_int(zorv::JitContext* ctx, int64_t slot, int64_t value);
// A word of any kind (a Float as its IEEE bits).
void jit_slot_store_word(zorv::JitContext* ctx, int64_t slot, int64_t word, int64_t kind);
void jit_push_word(zorv::JitContext* ctx, int64_t word, int64_t kind);
void jit_push_word_below_top(zorv::JitContext* ctx, int64_t word, int64_t kind);
void jit_drop_callees(zorv::JitContext* ctx, int64_t first_handle);
// A whole side exit by its plan over the parked words, then the exit's pc
// set and its code cleared: the status the unit returns (exit_plan.hpp).
int64_t jit_leave_by_plan(zorv::JitContext* ctx, const zorv::JitExitPlan* plan);
int64_t jit_load_name_int(zorv::JitContext* ctx, const std::string* name, int64_t global_only);
// The kinded forms: the word when the value has the `expected` kind, else
// a side exit with the kind noted at `site` (see site_kinds.hpp). A call's
// `masks` holds the Bool arguments' bits low and the Floats' high.
int64_t jit_load_name_kind(zorv::JitContext* ctx, const std::string* name, int64_t global_only, int64_t* site,
                           int64_t expected);
// The same for name operand `name_index` of the running chunk, read
// through the VM's cache of the global it means when it means one.
int64_t jit_load_name_operand_kind(zorv::JitContext* ctx, const std::string* name, int64_t name_index,
                                   int64_t global_only, int64_t* site, int64_t expected);
int64_t jit_call_callee_kind(zorv::JitContext* ctx, int64_t handle, int64_t argc, const int64_t* words, int64_t masks,
                             int64_t* site, int64_t expected);
// The same call with its result stored into frame slot `slot` (StoreLocal
// and Pop); a slot out of the frame leaves the result on the VM stack.
int64_t jit_call_into_slot(zorv::JitContext* ctx, int64_t handle, int64_t argc, const int64_t* words, int64_t masks,
                           int64_t slot);
// The callee `LoadLocal slot; FieldGet name` pushes before a Call, held
// as jit_load_callee holds one; anything but a struct answering the name
// is a side exit that changed nothing.
int64_t jit_load_method(zorv::JitContext* ctx, int64_t slot, const zorv::StrRef* name, zorv::JitFieldSite* site);
// The same for `a[k]` of the array in frame slot `slot` (IndexGetInPlace,
// then FieldGet name): any element but a struct inside the bounds, or a
// negative key, is a side exit that changed nothing.
int64_t jit_load_element_method(zorv::JitContext* ctx, int64_t slot, int64_t key, const zorv::StrRef* name,
                                zorv::JitFieldSite* site);
// The same for the struct at `receiver` (a borrowed element's Value).
int64_t jit_load_value_method(zorv::JitContext* ctx, const zorv::Value* receiver, const zorv::StrRef* name,
                              zorv::JitFieldSite* site);
// The struct a leaf returned (a kWordValue held in the JIT state) written
// into `a[k]` as jit_call_into_element writes a call's result: 1 when
// written, else it waits on the VM stack after a kJitExitNotWord exit.
int64_t jit_returned_into_element(zorv::JitContext* ctx, int64_t slot, int64_t key);
// A held callee's call whose result goes into `a[k]` of the array in frame
// slot `slot` (the index load, IndexSetInPlace and Pop after the Call): 1
// when written; else the result waits on the VM stack after the call, or
// the call raised (translate_element_calls.cpp).
int64_t jit_call_into_element(zorv::JitContext* ctx, int64_t handle, int64_t argc, const int64_t* words,
                              int64_t masks, int64_t slot, int64_t key);
// Their shared end: the result on top of the VM stack after the exit
// written into `a[k]`, the exit cleared (1), or left as it is (0).
int64_t jit_stacked_result_into_element(zorv::JitContext* ctx, int64_t slot, int64_t key);
// 1 when the method the site's read last found for its type is still
// bound to the leaf's function and the call may still nest a frame (the
// caller checked the receiver's type); 0 sends the call through the VM.
int64_t jit_method_is_leaf(zorv::JitContext* ctx, zorv::JitFieldSite* site, const zorv::JitLeafCode* leaf);
// LoadVar (or LoadGlobal) of a callee, then its Call: a plain bytecode
// function the name means as a global is entered with no handle, any
// other callee called as jit_call_callee_kind calls it. A side exit that
// returns 1 changed nothing: the VM goes on from the load.
int64_t jit_call_global(zorv::JitContext* ctx, const std::string* name, int64_t name_index, int64_t global_only,
                        int64_t argc, const int64_t* words, int64_t masks, int64_t* site, int64_t expected);
// LoadCapture and StoreCapture of capture `index` through the running
// function's capture cell (helpers_captures.cpp).
int64_t jit_load_capture_word(zorv::JitContext* ctx, int64_t index, int64_t* site, int64_t expected);
int64_t jit_store_capture_word(zorv::JitContext* ctx, int64_t index, int64_t word, int64_t kind);
// LoadLocal of a callee, then its Call: the same for the Value in frame
// slot `slot`; a side exit that returns 1 changed nothing.
int64_t jit_call_slot(zorv::JitContext* ctx, int64_t slot, int64_t argc, const int64_t* words, int64_t masks,
                      int64_t* site, int64_t expected);
int64_t jit_store_name_word(zorv::JitContext* ctx, const std::string* name, int64_t global_only, int64_t word,
                            int64_t kind);
// The same for name operand `name_index` of the running chunk: through
// the VM's binding of the global it means, as the VM's own store goes.
int64_t jit_store_name_operand_word(zorv::JitContext* ctx, const std::string* name, int64_t name_index,
                                    int64_t global_only, int64_t word, int64_t kind);
// Where compiled code reads or writes name operand `name_index` itself:
// the global's value while the VM's cache of it holds, its mutable
// binding's value for a store; null leaves it to the helpers above.
const zorv::Value* jit_global_value_at(zorv::JitContext* ctx, const std::string* name, int64_t name_index,
                                       int64_t global_only);
zorv::Value* jit_global_binding_at(zorv::JitContext* ctx, const std::string* name, int64_t name_index,
                                   int64_t global_only);
// The token a straight-line unit's entry keeps its globals' places from
// earlier entries by (see translate_global_words.cpp): the globals'
// structure epoch while every name of the running frame can only mean a
// global and the places are the VM's own to read and write; else 0.
int64_t jit_global_places_token(zorv::JitContext* ctx);
// The places of the list's asks whose bits `mask` sets, found again into
// `words` (word i for ask i), then the items and count words of those
// `arrays` sets: 1 when the VM's cache answered every place, else 0 (see
// known_places.hpp).
int64_t jit_global_places_again(zorv::JitContext* ctx, const zorv::JitPlaceList* list, const zorv::Value** words,
                                int64_t mask, int64_t arrays);
// A site's kept place where it stands (the token asked first after a
// helper call), else the VM cache's answer, kept: null where it has none.
const zorv::Value* jit_global_place_kept(zorv::JitContext* ctx, int64_t* block, const zorv::JitPlaceSite* site);
int64_t jit_load_callee(zorv::JitContext* ctx, const std::string* name, int64_t global_only, int64_t name_index);
int64_t jit_call_callee(zorv::JitContext* ctx, int64_t handle, int64_t argc, const int64_t* words, int64_t bool_mask,
                        int64_t float_mask);
// 1 when the name resolves, as LoadVar (or LoadGlobal) would, to the
// builtin of that name, else 0; `name_index` is the name's operand in the
// running chunk (-1: none).
int64_t jit_names_builtin(zorv::JitContext* ctx, const std::string* name, int64_t global_only, int64_t name_index);
// A builtin, checked to be the one its name says, called with word
// arguments or borrowed Values (as jit_call_callee_kind takes them) through the VM's native
// paths; `callee` caches its function value. A raise hands the VM the
// native's own error.
int64_t jit_call_native(zorv::JitContext* ctx, zorv::Value* callee, const std::string* name, int64_t argc,
                        const int64_t* words, int64_t masks, int64_t* site, int64_t expected);
// `for x in f(...)` of a builtin `f`: its array result goes straight into
// the loop's own frame slot `to` as its iterable (1); any other result
// waits on the VM stack, which goes on after the Call.
int64_t jit_call_native_into_iterable(zorv::JitContext* ctx, zorv::Value* callee, const std::string* name,
                                      int64_t argc, const int64_t* words, int64_t masks, int64_t to);
// A builtin's result held in the JIT state's temporary `index` (below
// kJitTemps): its address, for the struct literal that takes it.
int64_t jit_call_native_into_temp(zorv::JitContext* ctx, zorv::Value* callee, const std::string* name, int64_t argc,
                                  const int64_t* words, int64_t masks, int64_t index);
// A builtin's result stored into frame slot `to` as StoreLocal and Pop
// store it, whatever it is (1); out of the frame it waits on the VM stack.
int64_t jit_call_native_into_slot(zorv::JitContext* ctx, zorv::Value* callee, const std::string* name, int64_t argc,
                                  const int64_t* words, int64_t masks, int64_t to);
// `g[i]` for a name `g` (LoadVar or LoadGlobal, its operand `name_index`)
// and an Int key: the element's word of the expected kind.
int64_t jit_name_element_get(zorv::JitContext* ctx, const std::string* name, int64_t name_index, int64_t global_only,
                             int64_t key, int64_t* site, int64_t expected);
// `g[i] = v` as the run LoadVar g; the key's load; IndexSet; StoreVar g;
// Pop: 1 when the word was written at the Int key of the global array
// `g` (copied first when shared), as the VM's element run writes it.
int64_t jit_name_element_set(zorv::JitContext* ctx, const std::string* name, int64_t name_index,
                             int64_t global_only, int64_t key, int64_t word, int64_t kind);
// The same for a global's Value at `place`, borrowed by the compiled code:
// the element's word, or 1 once the word is written (the array copied
// first when shared).
int64_t jit_place_element_get(zorv::JitContext* ctx, const zorv::Value* place, int64_t key, int64_t* site,
                              int64_t expected);
int64_t jit_place_element_set(zorv::JitContext* ctx, zorv::Value* place, int64_t key, int64_t word, int64_t kind);
// The place of name `name_index` of a leaf's callee as a global binding
// (helpers_leaf_globals.cpp), null when the callee's LoadVar could mean
// anything else there.
const zorv::Value* jit_leaf_global_place(zorv::JitContext* ctx, const zorv::JitLeafCode* leaf, int64_t name_index);
// 1 when the name resolves to the leaf's function, which the VM could call
// plainly one frame deeper, and the leaf's builtins are still theirs.
int64_t jit_names_leaf(zorv::JitContext* ctx, const std::string* name, int64_t global_only,
                       const zorv::JitLeafCode* leaf);
// The same for name operand `name_index` of the running chunk, through the
// VM's cache of the global it means (helpers_leaf_checks.cpp).
int64_t jit_names_leaf_operand(zorv::JitContext* ctx, const std::string* name, int64_t name_index,
                               int64_t global_only, const zorv::JitLeafCode* leaf);
// Float equality and remainder by the handlers' rules, over IEEE bits.
int64_t jit_float_equal(int64_t left_bits, int64_t right_bits);
int64_t jit_float_mod(int64_t left_bits, int64_t right_bits);
// A block's scope of the globals' environment, as PushScope and PopScope.
void jit_push_scope(zorv::JitContext* ctx);
void jit_pop_scope(zorv::JitContext* ctx);
int64_t jit_index_get_slot(zorv::JitContext* ctx, int64_t slot, int64_t key);
int64_t jit_index_get_slot_kind(zorv::JitContext* ctx, int64_t slot, int64_t key, int64_t* site, int64_t expected);
int64_t jit_index_set_slot(zorv::JitContext* ctx, int64_t slot, int64_t key, int64_t word, int64_t kind);
// The same keyed by the Value at `key` (a frame slot's, borrowed).
int64_t jit_index_get_slot_keyed(zorv::JitContext* ctx, int64_t slot, const zorv::Value* key, int64_t* site,
                                 int64_t expected);
int64_t jit_index_set_slot_keyed(zorv::JitContext* ctx, int64_t slot, const zorv::Value* key, int64_t word,
                                 int64_t kind);
// `a[i][j]` for the slot's container: the element's word of the expected kind.
int64_t jit_nested_element_get(zorv::JitContext* ctx, int64_t slot, int64_t key, int64_t inner_key, int64_t* site,
                               int64_t expected);

// ---- values left in their slots (helpers_slots.cpp) -----------------------
// DefineLocal or StoreLocal of one slot's value into another: 1 when done.
int64_t jit_copy_slot(zorv::JitContext* ctx, int64_t from, int64_t to);
// `a = push(a, x)` for the slot's array and a word: 1 when pushed.
int64_t jit_push_slot(zorv::JitContext* ctx, int64_t slot, int64_t word, int64_t kind);
// `a = push(a, v)` of a `v` kept in frame slot `from`: its Value pushed as
// jit_push_slot pushes a word.
int64_t jit_push_slot_value(zorv::JitContext* ctx, int64_t slot, int64_t from);
// `a = push(a, b[k])`: the element at Int key `key` of the array in frame
// slot `from` pushed as jit_push_slot_value pushes a Value; 0 with a side
// exit (nothing changed) for any other container or a key out of range.
int64_t jit_push_slot_element(zorv::JitContext* ctx, int64_t slot, int64_t from, int64_t key);
// sin and cos of a Float's bits, as the natives compute them (helpers_math.cpp).
int64_t jit_math_sin(int64_t bits);
int64_t jit_math_cos(int64_t bits);
// The same for a call's result waiting on the VM stack after its
// kJitExitNotWord exit, once `name` (operand `name_index`) still means its
// builtin: 1 when pushed, the exit cleared (helpers_pushed_results.cpp).
int64_t jit_push_call_result(zorv::JitContext* ctx, const std::string* name, int64_t name_index, int64_t global_only,
                             int64_t slot);
// The same for the struct a leaf returned (held in the JIT state as a
// kWordValue), the code having checked the name: 1 when pushed; else it
// waits on the VM stack after a kJitExitNotWord exit.
int64_t jit_push_leaf_result(zorv::JitContext* ctx, int64_t slot);
// `s == null` for the slot's struct: nonzero (it differs) when its type
// has no operator method for the comparison (`!=` when `negate`): 1 when
// `memo` now remembers it for the struct's shape and type until the globals
// change, 2 when it cannot.
int64_t jit_slot_struct_differs_from_null(zorv::JitContext* ctx, int64_t slot, int64_t negate,
                                          zorv::JitFieldSite* memo);
// Frees an object compiled code dropped the last reference to.
void jit_release_object(zorv::Object* object);
// The length of the array or dictionary in the slot.
int64_t jit_len_slot(zorv::JitContext* ctx, int64_t slot);
// The length of the array a global name holds (name operand `name_index`
// of the running chunk); an exit for anything else.
int64_t jit_len_global(zorv::JitContext* ctx, const std::string* name, int64_t name_index, int64_t global_only);
// `for x in a` of an array slot: the array goes into the loop's iterable
// slot as the builtin returns it; 0 (an exit) for anything else.
int64_t jit_iterable_slot(zorv::JitContext* ctx, int64_t from, int64_t to);
// `row = a[i]` into slot `to`, `a[i] = row` from slot `from`, `a[i] = b[j]`
// and `len(a[i])`, for arrays in slots: 1 (the length) when done.
int64_t jit_element_to_slot(zorv::JitContext* ctx, int64_t slot, int64_t key, int64_t to);
int64_t jit_slot_to_element(zorv::JitContext* ctx, int64_t from, int64_t slot, int64_t key);
int64_t jit_element_to_element(zorv::JitContext* ctx, int64_t from, int64_t from_key, int64_t slot, int64_t key);
int64_t jit_element_len(zorv::JitContext* ctx, int64_t slot, int64_t key);
// An array literal of `count` words (Bool bit i, Float bit 32 + i of
// `kinds`) built as MakeArray builds it, into slot `to`: 1 when done
// (helpers_array_literals.cpp, as the next).
int64_t jit_new_array_slot(zorv::JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds, int64_t to);
// The same literal pushed onto the array in `slot` (`a = push(a, [x, y])`)
// as the VM's in-place push does: 1 when done.
int64_t jit_push_new_array_slot(zorv::JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds,
                                int64_t slot);
// The same literal as the unit's return: held in the context as a
// kWordValue return, 1 when done.
int64_t jit_new_array_return(zorv::JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds);
// An empty dictionary built as MakeDict of no pairs builds it, into slot
// `to`: 1 when done.
int64_t jit_new_dict_slot(zorv::JitContext* ctx, int64_t to);

// ---- struct elements (helpers_fields.cpp) ---------------------------------
// `a[i].f` for the slot's array: the field's word of the expected kind.
int64_t jit_element_field_get(zorv::JitContext* ctx, int64_t slot, int64_t key, const zorv::StrRef* name,
                              int64_t* site, int64_t expected, zorv::JitFieldSite* position);
// `s.f` for the slot's struct: the field's word of the expected kind.
int64_t jit_slot_field_get(zorv::JitContext* ctx, int64_t slot, const zorv::StrRef* name, int64_t* site,
                           int64_t expected, zorv::JitFieldSite* position);
// `s.f` of `s.f[k]` for the slot's struct: the address of the field's Value.
int64_t jit_slot_field_place(zorv::JitContext* ctx, int64_t slot, const zorv::StrRef* name,
                             zorv::JitFieldSite* position);
// `t = s.f` for the slot's struct: the field copied into slot `to`, 1 when done.
int64_t jit_slot_field_to_slot(zorv::JitContext* ctx, int64_t from, const zorv::StrRef* name, int64_t to,
                               zorv::JitFieldSite* position);
// `s.f = v` for the slot's struct: 1 when the scalar was written over the
// field's scalar (the struct copied first when shared).
int64_t jit_slot_field_set(zorv::JitContext* ctx, int64_t slot, const zorv::StrRef* name, int64_t word, int64_t kind,
                           zorv::JitFieldSite* position);
// `a[i].f = v` in place: 1 when written.
int64_t jit_element_field_set(zorv::JitContext* ctx, int64_t slot, int64_t key, const zorv::StrRef* name,
                              int64_t word, int64_t kind, zorv::JitFieldSite* position);
// The same read and write with the slot in the low 32 bits of `slot_kind`
// and the kind above them: six arguments, which the stub that keeps every
// register passes (cold_calls.hpp).
int64_t jit_element_field_get_packed(zorv::JitContext* ctx, int64_t slot_kind, int64_t key, const zorv::StrRef* name,
                                     int64_t* site, zorv::JitFieldSite* position);
int64_t jit_element_field_set_packed(zorv::JitContext* ctx, int64_t slot_kind, int64_t key, const zorv::StrRef* name,
                                     int64_t word, zorv::JitFieldSite* position);
// The struct element `a[i]` of an array the slot holds once, copied where
// another holder shares it, before a field write in place: 1 when done.
int64_t jit_unshare_element(zorv::JitContext* ctx, int64_t slot, int64_t key);

// ---- struct literals, struct elements of globals (helpers_structs.cpp) ----
// The struct literal at `pc` of the running chunk, built by the VM's
// MakeStruct from its site, into slot `to`: 1 when done. Its fields are
// spilled as a call's arguments (word_arguments.hpp).
int64_t jit_new_struct_slot(zorv::JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds, int64_t to,
                            const zorv::BytecodeChunk* chunk, int64_t pc);
// A leaf's returned literal at `pc` of its callee, built from the callee's
// literal site and held as a kWordValue: 1 when done, 0 (nothing made)
// when the leaf must fail.
int64_t jit_leaf_new_struct(zorv::JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds,
                            const zorv::JitLeafCode* leaf, int64_t pc);
// The held kWordValue stored into frame slot `to` as StoreLocal and Pop
// store a call's result: 1; else the value waits on the VM stack (a side exit).
int64_t jit_returned_into_slot(zorv::JitContext* ctx, int64_t to);
// ---- operator leaves (helpers_operator_leaves.cpp) ----
// Whether the binary operator `op` (an Opcode) on the struct at `left`
// runs the leaf's function now, by the VM's cached operator method of the
// struct's type, within the VM's depth of calls: 1, else 0.
int64_t jit_operator_is_leaf(zorv::JitContext* ctx, const zorv::Value* left, int64_t op, const zorv::JitLeafCode* leaf);
// The held kWordValue moved into the JIT state's temporary `index`: its address.
int64_t jit_returned_into_temp(zorv::JitContext* ctx, int64_t index);
// A method leaf's return of its receiver's copy: the struct at `receiver`
// with the fields `names` given the spilled words, held in the JIT state
// as a kWordValue (1), or 0 (nothing made) when it lacks one of them
// (helpers_pushed_results.cpp).
int64_t jit_leaf_copy_struct(zorv::JitContext* ctx, const zorv::Value* receiver, const std::vector<zorv::StrRef>* names,
                             const int64_t* words, int64_t kinds);
// The literal pushed onto the array frame slot `to` holds, as the VM's
// `a = push(a, v)` in place does: 1 when done (the code checked `push`).
int64_t jit_new_struct_push(zorv::JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds, int64_t to,
                            const zorv::BytecodeChunk* chunk, int64_t pc);
// The same literal as the unit's return: the struct held in the context
// as a kWordValue return, 1 when done.
int64_t jit_new_struct_return(zorv::JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds,
                              const zorv::BytecodeChunk* chunk, int64_t pc);
// `g[i].f`, the run's load of g at `pc` of the running chunk: the field's
// word of the expected kind.
// The field's entry is remembered in `position` for the code's own read.
int64_t jit_name_element_field_get(zorv::JitContext* ctx, const zorv::BytecodeChunk* chunk, int64_t pc, int64_t key,
                                   int64_t* site, int64_t expected, zorv::JitFieldSite* position);
// `g[i].f` of any kind into frame slot `slot`, as DefineLocal and Pop
// store it: 1 when stored (helpers_structs.cpp).
int64_t jit_name_element_field_to_slot(zorv::JitContext* ctx, const zorv::BytecodeChunk* chunk, int64_t pc,
                                       int64_t key, int64_t slot);
// `g[i].f = v` for a word v: 1 when written (the entry remembered the same way).
int64_t jit_name_element_field_set(zorv::JitContext* ctx, const zorv::BytecodeChunk* chunk, int64_t pc, int64_t key,
                                   int64_t word, int64_t kind, zorv::JitFieldSite* position);
// The same at a key the code computed (helpers_global_element_fields.cpp):
// the global's load at `load`, the FieldGet or FieldSet at `field`.
int64_t jit_global_element_field_get(zorv::JitContext* ctx, const zorv::BytecodeChunk* chunk, int64_t load,
                                     int64_t field, int64_t key, int64_t* site, int64_t expected,
                                     zorv::JitFieldSite* position);
// The field's Value into frame slot `slot` (an array only when `iterable`).
int64_t jit_global_element_field_to_slot(zorv::JitContext* ctx, const zorv::BytecodeChunk* chunk, int64_t load,
                                         int64_t field, int64_t key, int64_t slot, int64_t iterable);
int64_t jit_global_element_field_set(zorv::JitContext* ctx, const zorv::BytecodeChunk* chunk, int64_t load,
                                     int64_t field, int64_t key, int64_t word, int64_t kind);

// ---- inner elements of a global's array (helpers_place_elements.cpp) ---------
// The element at `key` of the array at `place` into frame slot `slot` (an
// array only when `iterable`, as a `for` loop's builtin returns it): 1.
int64_t jit_place_element_to_slot(zorv::JitContext* ctx, const zorv::Value* place, int64_t key, int64_t slot,
                                  int64_t iterable);
// `to[to_key] = from[from_key]` of two global arrays' places (the VM's
// write-back of the IndexSet; the array written copied first when shared): 1.
int64_t jit_place_element_copy(zorv::JitContext* ctx, const zorv::Value* from, int64_t from_key, zorv::Value* to,
                               int64_t to_key);
// `to[key] = v` of frame slot `slot`'s Value into a global array's place: 1.
int64_t jit_slot_to_place_element(zorv::JitContext* ctx, int64_t slot, zorv::Value* to, int64_t key);
// The length of the array element at `key` of the array at `place`.
int64_t jit_place_element_len(zorv::JitContext* ctx, const zorv::Value* place, int64_t key);
// The direct entry's Values (helpers_direct_values.cpp): the array of
// the top `count` Values of the VM stack, pushed in their place: 1 (0:
// too deep a literal, the check failed); the same for `count` items, those
// of the `stacked` bits the top Values in order, the others the block's
// words and borrowed Values (as a call's arguments are given); an Int or
// Bool word pushed as its Value.
int64_t jit_direct_make_array(zorv::JitContext* ctx, int64_t count);
int64_t jit_direct_make_mixed_array(zorv::JitContext* ctx, int64_t count, const int64_t* words, int64_t masks,
                                    int64_t stacked);
void jit_direct_push_word(zorv::JitContext* ctx, int64_t word, int64_t kind);

}  // extern "C"
