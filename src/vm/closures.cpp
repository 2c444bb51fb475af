// Closures: MakeClosure copies each captured variable into a fresh cell
// that every call of the closure shares; the VM-wide upvalue list serves
// CaptureUpvalue, LoadUpvalue and StoreUpvalue.
#include <cstdio>
#include <string>

#include "benchmarks/runtime_measurements.hpp"
#include "vm/handlers.hpp"

namespace zorv {

namespace {

// Turns a function constant into a closure value on the VM stack, and keeps a separate indexed
// list of cells. op_make_closure tries the cheapest way first: push the constant itself when
// nothing is captured, then refill the previous closure, then build new cell and kind tables. The
// last two get their values from capture_by_source when the function has capture sources; without
// them only the full build runs, through capture_by_name. A lookup that fails ends the run, while
// one that finds nothing just leaves that name out of the closure.
void trace(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// Gives [] for no names and ["a", "b"] for two; names are not escaped.
std::string quoted_list(const std::vector<std::string>& names) {
    std::string text = "[";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + names[i] + "\"";
    }
    return text + "]";
}

// Called only in debug mode and changes nothing in the VM. With no frame it stops early, since the
// rest reads frames.back().
void trace_closure_start(const Vm& vm, const BytecodeChunk& function) {
    trace("MakeClosure: function has " + std::to_string(function.upvalues.size()) +
          " upvalues: " + quoted_list(function.upvalues) + "\n");
    trace("  Call stack depth: " + std::to_string(vm.frames.size()) + "\n");
    if (vm.frames.empty()) {
        trace("  No current frame!\n");
        return;
    }
    const CallFrame& frame = vm.frames.back();
    std::vector<std::string> named, captured;
    for (const NamedValue& entry : frame.named_values) named.push_back(entry.name->text);
    if (const CaptureMap* cells = frame.capture_cells()) {
        for (const auto& entry : *cells) captured.push_back(entry.key);
    }
    trace("  Current frame has " + std::to_string(named.size()) + " locals: " + quoted_list(named) + ", " +
          std::to_string(captured.size()) + " captured: " + quoted_list(captured) + "\n");
}

// A copy of a variable's value and binding kind on its way into a cell. Later assignments to the
// variable itself do not reach it.
struct Captured {
    Value value;
    BindingKind kind = BindingKind::Mutable;
};

using CaptureLookup = Result<std::optional<Captured>, std::string>;

// The kinds list may be shorter than the slots: with two kinds listed, slot 2 counts as Mutable.
BindingKind slot_kind(const BytecodeChunk& chunk, size_t slot) {
    return slot < chunk.local_binding_kinds.size() ? chunk.local_binding_kinds[slot] : BindingKind::Mutable;
}

// Finds a captured variable of the running closure by name. Empty means the frame has no cells or
// none of that name. kind_missing is only ever set, never cleared, so the caller must start it at
// false.
std::optional<Captured> from_cell(const CallFrame& frame, std::string_view name, bool kind_required, bool& kind_missing) {
    const CaptureMap* cells = frame.capture_cells();
    if (!cells) return std::nullopt;
    const CaptureCellRef* cell = cells->find(name);
    if (!cell) return std::nullopt;
    Captured found;
    {
        // Held just for the copy, because calls of the same closure share the cell.
        std::lock_guard lock((*cell)->mutex);
        found.value = (*cell)->value;
    }
    // The kinds table is used without a null check: a frame that has capture cells must have one
    // too.
    const uint8_t* kind = frame.capture_kinds()->find(name);
    if (!kind && kind_required) kind_missing = true;
    found.kind = kind ? static_cast<BindingKind>(*kind) : BindingKind::Mutable;
    return found;
}

// The value and kind of the i-th upvalue, by its capture source.
CaptureLookup capture_by_source(Vm& vm, const VariableSlot& source) {
    // Null outside a call. Only the Upvalue case insists on a frame; Local asks for a slot window,
    // and Named falls back to the block scopes.
    CallFrame* frame = vm.current_frame();
    switch (source.kind) {
        case VariableSlot::Kind::Local: {
            // A call's slots, or a top-level block's in the script's own.
            if (!vm.has_slot_window()) return fail(std::string("Local capture requires call frame"));
            if (source.index >= vm.locals_count) return fail(std::string("Invalid capture local slot"));
            return std::optional<Captured>(
                Captured{vm.locals[source.index], slot_kind(*vm.chunk->chunk, source.index)});
        }
        case VariableSlot::Kind::Upvalue: {
            if (!frame) return fail(std::string("Upvalue capture requires call frame"));
            const BytecodeChunk& chunk = *vm.chunk->chunk;
            if (source.index >= chunk.upvalues.size()) return fail(std::string("Invalid parent capture index"));
            bool kind_missing = false;
            // The index picks a name in the running chunk's upvalues, and the cell is found by
            // that name. Its value is copied, so the inner closure gets a cell of its own. If the
            // running closure left the name out, the result is empty and the inner one leaves it
            // out too.
            auto found = from_cell(*frame, chunk.upvalues[source.index], true, kind_missing);
            if (kind_missing) return fail(std::string("Missing capture binding kind"));
            return found;
        }
        case VariableSlot::Kind::Named: {
            if (frame) {
                if (NamedValue* named = frame->find_named(source.name)) {
                    return std::optional<Captured>(Captured{named->value, named->kind});
                }
                return std::optional<Captured>();
            }
            std::lock_guard lock(vm.globals->mutex);
            const auto& scopes = vm.globals->environment.scopes();
            // Innermost scope first, stopping before scopes[0]: with three scopes it looks in 2,
            // then 1. A name found only in scopes[0] is therefore not captured.
            for (size_t i = scopes.size(); i > 1; --i) {
                if (const Binding* binding = scopes[i - 1].find(source.name)) {
                    return std::optional<Captured>(Captured{binding->value, BindingKind::Mutable});
                }
            }
            return std::optional<Captured>();
        }
        case VariableSlot::Kind::Environment: {
            std::optional<Value> value;
            {
                std::lock_guard lock(vm.globals->mutex);
                value = vm.globals->environment.get(source.name);
            }
            // Unlike the Named case, an unknown name here is an error, not a skipped capture.
            if (!value) return fail("Undefined variable: " + source.name);
            // The kind comes from the capture descriptor, as the environment lookup yields only a
            // value.
            return std::optional<Captured>(Captured{std::move(*value), source.binding});
        }
    }
    return std::optional<Captured>();
}

// Without capture sources: cells, then the last local of the name, then
// the named values; only inside a frame.
std::optional<Captured> capture_by_name(Vm& vm, const std::string& name) {
    CallFrame* frame = vm.current_frame();
    if (!frame) return std::nullopt;
    bool unused = false;
    if (auto found = from_cell(*frame, name, false, unused)) return found;
    const BytecodeChunk& chunk = *vm.chunk->chunk;
    // Backwards, so that a later local shadows an earlier one of the same name: for x, y, x it
    // picks slot 2. If that slot is not below the frame's local_count, the search stops without
    // trying slot 0 and goes on to the named values.
    for (size_t j = chunk.local_names.size(); j > 0; --j) {
        if (chunk.local_names[j - 1] != name) continue;
        if (j - 1 < frame->local_count) return Captured{vm.locals[j - 1], slot_kind(chunk, j - 1)};
        break;
    }
    if (NamedValue* named = frame->find_named(name)) return Captured{named->value, named->kind};
    return std::nullopt;
}

// The closure of `function` that last ran, when nothing but the chunk's
// companion holds it or its cells: refilled in place it is the new
// closure, sparing the cells, tables and name copies a fresh one makes.
// Its old values go as freeing it would let them go. No closure anyone
// can still reach changes.
bool refill_last_closure(Vm& vm, const ChunkRef& function, const std::vector<VariableSlot>& sources) {
    constexpr size_t kMost = 4;
    const std::vector<std::string>& names = function->upvalues;
    if (names.size() > kMost) return false;
    Value& owner = vm.runtime_for(function)->capture_owner;
    // A closure still held by a variable or the stack makes the payload shared, and a refill would
    // change it under its holder.
    if (!owner.is(ValueTag::BytecodeFunction) || !owner.payload_is_unique()) return false;
    // Unique, so writing it in place is the owner's own business.
    auto& closure = const_cast<BytecodeFunction&>(owner.payload<BytecodeFunction>());
    const auto& cells = closure.captures.entries();
    const auto& kinds = closure.capture_kinds.entries();
    // A closure that left out a name has fewer cells than names and is not reused.
    if (closure.chunk.get() != function.get() || cells.size() != names.size() || kinds.size() != names.size())
        return false;
    // All values are gathered before any cell is written. If the third of three lookups fails, the
    // old closure is still whole and the caller can take the full path.
    Captured found[kMost];
    for (size_t i = 0; i < names.size(); ++i) {
        if (cells[i].key != names[i] || kinds[i].key != names[i] ||
            cells[i].value->refs.load(std::memory_order_relaxed) != 1)
            return false;
        auto looked = capture_by_source(vm, sources[i]);
        // Failed and empty lookups both give up here; op_make_closure then looks again and reports
        // the error or skips the name.
        if (!looked || !*looked) return false;
        found[i] = std::move(**looked);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // Written without the cell's mutex: the checks above showed that this closure is the
        // cell's only holder.
        closure.captures.value_at(i)->value = std::move(found[i].value);
        closure.capture_kinds.value_at(i) = static_cast<uint8_t>(found[i].kind);
    }
    add_runtime_counter(RuntimeCounter::VmClosuresCreated);
    add_runtime_counter(RuntimeCounter::VmCaptureCellsCreated, names.size());
    // A flat 400 per cell, so three cells add 1200. Keep it equal to the amount in
    // op_make_closure, or the two paths count differently.
    add_runtime_counter(RuntimeCounter::VmCaptureValueShallowBytes, 400 * names.size());
    // Pushes a second reference and keeps the owner's. Until the pushed one is dropped, the
    // uniqueness check fails and the next closure is built afresh.
    vm.stack.push_back(owner);
    return true;
}

}  // namespace

Flow op_make_closure(Vm& vm, const Instruction& ins) {
    const BytecodeChunk& chunk = *vm.chunk->chunk;
    if (ins.a >= chunk.constants.size()) return vm.abort_with("Invalid closure constant index");
    const Constant& constant = chunk.constants[ins.a];
    if (constant.kind() != Constant::Kind::Function) return vm.abort_with("Expected function constant");
    ChunkRef function = constant.shared_chunk();
    const std::vector<std::string>& names = function->upvalues;
    const auto& sources = function->capture_sources;
    // Names and sources are paired by index from here on, also in refill_last_closure, which does
    // not check the sizes itself.
    if (sources && sources->size() != names.size()) {
        return vm.abort_with("Capture descriptor count does not match capture names");
    }
    // Debug mode turns off both shortcuts below, so that each capture passes through the loop that
    // traces it.
    bool debug = vm.debug_vm;
    // A function that captures nothing is its constant's value: every
    // closure of it would be an equal, immutable copy.
    if (names.empty() && !debug && vm.chunk->constant_errors[ins.a].empty()) {
        add_runtime_counter(RuntimeCounter::VmClosuresCreated);
        vm.stack.push_back(vm.chunk->constants[ins.a]);
        return Flow::Next;
    }
    if (debug) trace_closure_start(vm, *function);
    if (!debug && !vm.jit_enabled && !vm.jit && sources && !names.empty() && refill_last_closure(vm, function, *sources))
        return Flow::Next;
    CaptureMap cells;
    CaptureKindMap kinds;
    if (!names.empty()) {
        cells.reserve(names.size());
        kinds.reserve(names.size());
    }
    for (size_t i = 0; i < names.size(); ++i) {
        std::optional<Captured> found;
        if (sources) {
            auto looked = capture_by_source(vm, (*sources)[i]);
            // Nothing has been pushed yet, so a failure leaves the stack as it was; the cells made
            // so far go with the local tables.
            if (!looked) return vm.end_with(std::move(looked).error());
            found = std::move(*looked);
        } else {
            found = capture_by_name(vm, names[i]);
        }
        if (!found) {
            if (debug) trace("  Skipped '" + names[i] + "' (not in locals, will resolve at runtime)\n");
            continue;
        }
        if (debug) {
            auto text = found->value.debug_string();
            trace("  Captured '" + names[i] + "' from locals = " + (text ? *text : text.error()) + "\n");
        }
        // One hash serves both tables, which hold the same names. Insert in the order of names:
        // refill_last_closure compares the entries by position.
        uint64_t hash = Scope::name_hash(names[i]);
        cells.insert_hashed(names[i], hash, CaptureCellRef::make(std::move(found->value)));
        kinds.insert_hashed(names[i], hash, static_cast<uint8_t>(found->kind));
    }
    add_runtime_counter(RuntimeCounter::VmClosuresCreated);
    if (!cells.empty()) {
        add_runtime_counter(RuntimeCounter::VmCaptureCellsCreated, cells.size());
        add_runtime_counter(RuntimeCounter::VmCaptureValueShallowBytes, 400 * cells.size());
    }
    vm.stack.push_back(value_bytecode_function(std::move(function), std::move(cells), std::move(kinds)));
    return Flow::Next;
}

// Looks in the frame's named values, then the global environment; local slots are not searched.
// The value is copied into a new cell, so StoreUpvalue changes the cell and not the variable.
Flow op_capture_upvalue(Vm& vm, const Instruction& ins) {
    const StrRef& name = vm.chunk->chunk->names[ins.a];
    std::optional<Value> value;
    if (CallFrame* frame = vm.current_frame()) {
        if (NamedValue* named = frame->find_named(name->text)) value = named->value;
    }
    if (!value) {
        std::lock_guard lock(vm.globals->mutex);
        value = vm.globals->environment.get(name->text);
    }
    if (!value) return vm.end_with("Variable '" + name->text + "' not found for capture");
    // Taken before the push, so it is the new entry's position: with two upvalues listed, the new
    // one is 2, and the Int 2 goes on the stack.
    size_t index = vm.upvalues.size();
    vm.upvalues.push_back({CaptureCellRef::make(std::move(*value)), true});
    vm.stack.push_back(Value::from_int(static_cast<int64_t>(index)));
    return Flow::Next;
}

Flow op_load_upvalue(Vm& vm, const Instruction& ins) {
    if (ins.a >= vm.upvalues.size()) return vm.abort_with("Invalid upvalue index: " + std::to_string(ins.a));
    CaptureCell& cell = *vm.upvalues[ins.a].cell;
    // Keeps a store to the same cell from changing the value while it is copied.
    std::lock_guard lock(cell.mutex);
    vm.stack.push_back(cell.value);
    return Flow::Next;
}

Flow op_store_upvalue(Vm& vm, const Instruction& ins) {
    if (ins.a >= vm.upvalues.size()) return vm.abort_with("Invalid upvalue index: " + std::to_string(ins.a));
    // Both checks come before the pop, so a bad index leaves the stack untouched.
    if (vm.stack.empty()) return vm.abort_with("Stack underflow in StoreUpvalue");
    // The store consumes the value; nothing is pushed back.
    Value value = std::move(vm.stack.back());
    vm.stack.pop_back();
    CaptureCell& cell = *vm.upvalues[ins.a].cell;
    std::lock_guard lock(cell.mutex);
    cell.value = std::move(value);
    return Flow::Next;
}

// Nothing to close: CaptureUpvalue already gave each cell its own value, so none depends on a
// stack slot that is about to go.
Flow op_close_upvalues(Vm&, const Instruction&) { return Flow::Next; }

}  // namespace zorv
