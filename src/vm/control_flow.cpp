// Jumps, the for-loop step and the iterator instructions. Conditions are
// tested on the stack top in place; ForNext walks normalized iterables.
#include <string>

#include "vm/handlers.hpp"

namespace zorv {

Flow op_jump(Vm& vm, const Instruction& ins) {
    vm.ip = ins.a;
    return Flow::Next;
}

Flow op_jump_back(Vm& vm, const Instruction& ins) {
    vm.ip = ins.a;
    return Flow::Next;
}

Flow op_jump_if_false(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    if (!vm.stack.back().is_truthy()) vm.ip = ins.a;
    return Flow::Next;
}

Flow op_jump_if_true(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    if (vm.stack.back().is_truthy()) vm.ip = ins.a;
    return Flow::Next;
}

Flow op_for_next(Vm& vm, const Instruction& ins) {
    if (vm.stack.size() < 2) {
        vm.stack.clear();
        return vm.abort_with("Stack underflow in ForNext");
    }
    Value position = std::move(vm.stack.back());
    vm.stack.pop_back();
    Value iterable = std::move(vm.stack.back());
    vm.stack.pop_back();
    if (iterable.is(ValueTag::Array)) {
        if (!position.is(ValueTag::Int) || position.as_int() < 0) return vm.abort_with("ForNext requires a nonnegative index");
        const std::vector<Value>& items = iterable.items();
        auto at = static_cast<uint64_t>(position.as_int());
        if (at >= items.size()) {
            vm.ip = ins.a;
        } else {
            vm.stack.push_back(items[at]);
        }
        return Flow::Next;
    }
    // A dictionary a loop walks in place (dict_loops.hpp): the key there.
    if (iterable.is(ValueTag::Dict) && position.is(ValueTag::Int) && position.as_int() >= 0) {
        const auto& entries = iterable.dict().entries();
        auto at = static_cast<uint64_t>(position.as_int());
        if (at >= entries.size()) {
            vm.ip = ins.a;
        } else {
            vm.stack.push_back(Value::from_object(ValueTag::Str, entries[at].key));
        }
        return Flow::Next;
    }
    if (iterable.is(ValueTag::BytecodeGenerator)) return for_next_generator(vm, std::move(iterable), ins.a);
    // A range loop's bound (range_loops.hpp): the position is the item.
    if (iterable.is(ValueTag::Int) && position.is(ValueTag::Int)) {
        if (position.as_int() >= iterable.as_int()) {
            vm.ip = ins.a;
        } else {
            vm.stack.push_back(std::move(position));
        }
        return Flow::Next;
    }
    // A module's generator is the interpreter's to resume.
    if (iterable.is(ValueTag::Generator)) [[unlikely]] return for_next_tree_generator(vm, iterable, ins.a);
    // A value no loop can walk fails the loop with a catchable error, as in
    // the interpreter: skipping the body silently would report success.
    if (vm.in_generator && vm.frames.size() == 1) return vm.throw_message("Invalid generator iterable");
    return vm.throw_message("Cannot iterate over non-iterable type");
}

Flow op_make_iterator(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    Value source = std::move(vm.stack.back());
    vm.stack.pop_back();
    vm.stack.push_back(vm.call_builtin("iter", {std::move(source)}));
    return Flow::Next;
}

Flow op_iterator_next(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    Value result = vm.call_builtin("iterator_next", {vm.stack.back()});
    vm.stack.push_back(std::move(result));
    return Flow::Next;
}

Flow op_iterator_has_next(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    const Value& top = vm.stack.back();
    bool more = false;
    if (top.is(ValueTag::Iterator)) {
        const IteratorObject& iterator = top.payload<IteratorObject>();
        more = iterator.source.is(ValueTag::Array) && iterator.index < iterator.source.items().size();
    }
    vm.stack.push_back(Value::from_bool(more));
    return Flow::Next;
}

}  // namespace zorv
