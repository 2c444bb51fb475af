// Helpers of operator leaves (translate_operator_leaves.cpp): the check
// that an operator on a struct still runs the leaf's function, and the
// temporaries that hold the structs such leaves return.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "interpreter/mod.hpp"
#include "jit/helpers.hpp"
#include "vm/frame_ops.hpp"
#include "vm/jit_state.hpp"
#include "vm/operator_methods.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

// The method name the VM asks the struct's type for, as its own handler
// of the opcode asks it (the same text object, which its cache keys by).
std::optional<std::string_view> method_of(Opcode op) {
    switch (op) {
        case Opcode::Add: return operator_method_name("+");
        case Opcode::Sub: return operator_method_name("-");
        case Opcode::Mul: return operator_method_name("*");
        case Opcode::Div: return operator_method_name("/");
        case Opcode::Mod: return operator_method_name("%");
        case Opcode::LessThan: return operator_method_name("<");
        case Opcode::GreaterThan: return operator_method_name(">");
        case Opcode::LessEqual: return operator_method_name("<=");
        case Opcode::GreaterEqual: return operator_method_name(">=");
        case Opcode::Equal: return kOpEq;
        case Opcode::NotEqual: return kOpNe;
        default: return std::nullopt;
    }
}

// The global "Type.method" the VM's lookup finds when its cache misses
// (its cache holds few methods: a loop of several operators evicts them
// in turn), or null: a struct's own definition answers only for a type
// imported from a module, never a leaf here.
const Value* global_method(Vm& vm, const std::string& type, std::string_view method) {
    std::string key = type + "." + std::string(method);
    std::unique_lock lock(vm.globals->mutex);
    const Binding* binding = std::as_const(vm.globals->environment).find_binding(key);
    return binding ? &binding->value : nullptr;
}

}  // namespace

extern "C" {

int64_t jit_operator_is_leaf(JitContext* ctx, const Value* left, int64_t op, const JitLeafCode* leaf) {
    Vm* vm = ctx ? ctx->vm : nullptr;
    if (!vm || !left || !leaf || !left->is(ValueTag::Struct)) return 0;
    std::optional<std::string_view> method = method_of(static_cast<Opcode>(op));
    if (!method) return 0;
    const Value* callee = known_method(*vm, left->payload<RecordObject>().name, *method);
    if (!callee) callee = global_method(*vm, left->payload<RecordObject>().name, *method);
    if (!callee || !callee->is(ValueTag::BytecodeFunction)) return 0;
    const BytecodeFunction& function = callee->payload<BytecodeFunction>();
    if (function.chunk.get() != leaf->chunk.get() || !function.captures.empty()) return 0;
    return vm->frames.size() + 1 < kMaxFrames && vm->call_depth + 1 < kMaxFrames ? 1 : 0;
}

int64_t jit_returned_into_temp(JitContext* ctx, int64_t index) {
    JitState& state = ctx->vm->jit_state();
    Value& temp = state.temps[static_cast<size_t>(index)];
    temp = std::exchange(state.returned, Value::null());
    return reinterpret_cast<int64_t>(&temp);
}

}  // extern "C"
