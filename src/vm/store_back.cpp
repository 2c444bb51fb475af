// Updates in place of a variable the next instruction overwrites with the
// result: `a = push(a, x)` and `s = s + t`. The variable's own reference is
// what keeps the payload shared, and it is about to be replaced, so giving
// it up first leaves the payload with one holder and the update needs no
// copy. Another holder (`let b = a`) still gets its copy on write. Only
// stores that cannot fail qualify, so no handler ever sees the variable
// changed by an instruction that then failed.
#include "benchmarks/runtime_measurements.hpp"
#include "vm/handlers.hpp"

namespace zorv {

Value* store_back_target(Vm& vm, const Instruction& next) {
    switch (next.op) {
        case Opcode::StoreLocal:
            // The loop's copy gives let/const slots a kind of their own.
            return next.a < vm.locals_count ? &vm.locals[next.a] : nullptr;
        case Opcode::StoreGlobal: {
            Binding* binding = mutable_global_binding(vm, next.a);
            return binding ? &binding->value : nullptr;
        }
        case Opcode::StoreVar: {
            // Inside a call the name could be a capture or a frame binding.
            if (const CallFrame* frame = vm.current_frame()) {
                const std::string& name = vm.chunk->chunk->names[next.a]->text;
                const CaptureMap* cells = frame->capture_cells();
                if (cells && !cells->empty() && cells->find(name)) return nullptr;
                for (const NamedValue& named : frame->named_values) {
                    if (named.name->text == name) return nullptr;
                }
            }
            Binding* binding = mutable_global_binding(vm, next.a);
            return binding ? &binding->value : nullptr;
        }
        default: return nullptr;
    }
}

bool append_in_place(Vm& vm, const Instruction& next) {
    size_t n = vm.stack.size();  // ... array, item, callee
    if (n < 3) return false;
    const std::string& name = vm.stack[n - 1].text();
    if (name != "push" && name != "append") return false;
    const Value& array = vm.stack[n - 3];
    if (!array.is(ValueTag::Array)) return false;
    Value* target = store_back_target(vm, next);
    if (!target || !target->is(ValueTag::Array) || target->object() != array.object()) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    Value item = std::move(vm.stack[n - 2]);
    vm.stack.resize(n - 3);
    target->mut_items().push_back(std::move(item));
    vm.stack.push_back(*target);
    return true;
}

namespace {

// Whether the instruction pushes a text without other effects: a text
// constant, or a local slot other than `skip_slot` that holds a text.
bool pushes_plain_text(const Vm& vm, const Instruction& ins, size_t skip_slot) {
    if (ins.op == Opcode::LoadConst) {
        return ins.a < vm.chunk->constants.size() && vm.chunk->constants[ins.a].is(ValueTag::Str);
    }
    if (ins.op == Opcode::LoadLocal) {
        return ins.a != skip_slot && ins.a < vm.locals_count && vm.locals[ins.a].is(ValueTag::Str);
    }
    return false;
}

}  // namespace

// `s + t` may be the first of a chain `s + t + "u" + v` that ends in the
// store: the appends that follow take plain texts and cannot fail.
void release_store_back_text(Vm& vm, const Instruction& next) {
    size_t n = vm.stack.size();
    if (n < 2 || !vm.stack[n - 2].is(ValueTag::Str) || !vm.stack[n - 1].is(ValueTag::Str)) return;
    const Instruction* store = &next;
    const Instruction* chain = store;
    while (store[0].op == Opcode::LoadConst || store[0].op == Opcode::LoadLocal) {
        if (store[1].op != Opcode::Add) return;
        store += 2;
    }
    size_t skip_slot = store->op == Opcode::StoreLocal ? store->a : SIZE_MAX;
    for (; chain != store; chain += 2) {
        if (!pushes_plain_text(vm, *chain, skip_slot)) return;
    }
    Value* target = store_back_target(vm, *store);
    if (target && target->is(ValueTag::Str) && target->object() == vm.stack[n - 2].object()) *target = Value();
}

}  // namespace zorv
