#pragma once
// Calls of a global function whose result compiled code takes as a Value
// rather than a word (an array or a struct the callee builds): the result
// goes where the VM's next instructions would put it, a frame slot
// (`a = f(x)`), an element of a frame slot's array (`a[i] = f(x)`), the
// unit's return (`return f(x)`), or the names a destructuring binds
// (`let [a, b] = f(x)`).
#include <cstdint>
#include <optional>
#include <string>

#include "interpreter/value.hpp"
#include "jit/context.hpp"

namespace zorv {

// LoadVar (or LoadGlobal) of a callee and its Call, as jit_call_global
// makes them: the result, or nothing with a side exit on `ctx`, which is
// `unresolved` when the name did not resolve (nothing changed: the VM
// goes on from the load) and the callee's failure otherwise.
std::optional<Value> jit_global_call_value(JitContext* ctx, const std::string* name, int64_t name_index,
                                           int64_t global_only, int64_t argc, const int64_t* words, int64_t masks,
                                           bool& unresolved);

// A builtin's call through its native entry, the name checked to mean it:
// the result, or nothing once its raise (or a bad call) is the exit's error.
std::optional<Value> jit_native_call_value(JitContext* ctx, Value* callee, const std::string* name, int64_t argc,
                                           const int64_t* words, int64_t masks);

}  // namespace zorv

extern "C" {

// The placings of such a call (helpers_call_values.cpp), each with
// jit_call_global's first arguments. 1 when done, or with a side exit
// that changed nothing (the VM goes on from the load); 0 with a side exit
// after the call, its result (if any) waiting on the VM stack, so that the
// VM goes on after the Call.
// StoreLocal (or DefineLocal) `slot` and Pop.
int64_t jit_call_global_into_slot(zorv::JitContext* ctx, const std::string* name, int64_t name_index,
                                  int64_t global_only, int64_t argc, const int64_t* words, int64_t masks,
                                  int64_t slot);
// The key's load, IndexSetInPlace `slot` and Pop, with the key an Int:
// the VM's write, a shared array copied first.
int64_t jit_call_global_into_element(zorv::JitContext* ctx, const std::string* name, int64_t name_index,
                                     int64_t global_only, int64_t argc, const int64_t* words, int64_t masks,
                                     int64_t slot, int64_t key);
// `let [a, b] = f(x)`: the word parts' words into `out`, the other parts'
// Values stored in their names' frame slots. `plan` holds the number of
// parts, then for each its kind site (a Value part: its slot) and the
// kind it is bound as. A result with a word part of another kind (or too
// few parts, or no array) leaves after the call, the site learning the
// part's kind, for the VM to bind the names.
int64_t jit_call_global_into_items(zorv::JitContext* ctx, const std::string* name, int64_t name_index,
                                   int64_t global_only, int64_t argc, const int64_t* words, int64_t masks,
                                   const int64_t* plan, int64_t* out);
// The same parts of a builtin's result (`let [rest, x] = pop(a)`), with
// jit_call_native's first arguments: 1 when taken, 0 with a side exit
// after the call, its result (if any) waiting on the VM stack.
int64_t jit_call_native_into_items(zorv::JitContext* ctx, zorv::Value* callee, const std::string* name, int64_t argc,
                                   const int64_t* words, int64_t masks, const int64_t* plan, int64_t* out);
// The same parts of frame slot `slot`'s array: 1 when taken, 0 with a
// side exit (nothing changed: the VM goes on from the slot's load).
int64_t jit_slot_into_items(zorv::JitContext* ctx, int64_t slot, const int64_t* plan, int64_t* out);
// Return: the result held as the unit's return (a word as its word).
int64_t jit_call_global_return(zorv::JitContext* ctx, const std::string* name, int64_t name_index,
                               int64_t global_only, int64_t argc, const int64_t* words, int64_t masks);

}  // extern "C"
