// Variables, constants, the operand stack and block scopes. A name lives in
// a local slot, a named value or capture cell of the current frame, the
// shared globals, or stands for a builtin function.
#include <cstdio>
#include <mutex>
#include <string>

#include "builtins/registry.hpp"
#include "vm/handlers.hpp"

namespace zorv {

namespace {

void trace(const std::string& line) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

bool writes_back_mutation(const Instruction& ins) { return ins.b == kStoreAfterMutation; }

// A refused store: the write-back of `a[i] = v` or `p.f = v` mutates the
// binding, any other store reassigns it.
std::string refused_store_message(const Instruction& ins, BindingKind kind, std::string_view name) {
    return refused_binding_message(kind, name, writes_back_mutation(ins));
}

// Assignment through the environment; a write-back asks first whether the
// binding may be mutated, so its refusal names a mutation.
Status<std::string> assign_in_environment(Vm& vm, const Instruction& ins, const std::string& name, Value value) {
    std::lock_guard lock(vm.globals->mutex);
    if (writes_back_mutation(ins)) {
        Status<std::string> checked = mutate_check_visible_global(vm, name);
        if (!checked) return checked;
    }
    return assign_visible_global(vm, name, std::move(value));
}

// `Some(["a", "b"])` or `None`, as the failed-lookup trace lists names.
template <typename Names>
std::string optional_name_list(const CallFrame* frame, const Names& names_of) {
    if (!frame) return "None";
    std::string text = "Some([";
    bool first = true;
    names_of(*frame, [&](std::string_view name) {
        if (!first) text += ", ";
        first = false;
        text += "\"" + std::string(name) + "\"";
    });
    return text + "])";
}

std::string undefined_variable_error(const CallFrame* frame, std::string_view name) {
    if (vm_debug_enabled()) {
        trace("LoadVar('" + std::string(name) + "'): FAILED - not in captured, locals or globals");
        trace("  Current frame captured: " + optional_name_list(frame, [](const CallFrame& f, auto add) {
                  if (const CaptureMap* cells = f.capture_cells()) {
                      for (const auto& entry : *cells) add(entry.key);
                  }
              }));
        trace("  Current frame locals: " + optional_name_list(frame, [](const CallFrame& f, auto add) {
                  for (const NamedValue& named : f.named_values) add(named.name->text);
              }));
    }
    return "Undefined variable: " + std::string(name);
}

const CaptureCellRef* find_cell(const CallFrame& frame, std::string_view name) {
    const CaptureMap* cells = frame.capture_cells();
    if (!cells || cells->empty()) return nullptr;
    return cells->find(name);
}

BindingKind capture_kind(const CallFrame& frame, std::string_view name) {
    const CaptureKindMap* kinds = frame.capture_kinds();
    if (!kinds) return BindingKind::Mutable;
    const uint8_t* kind = kinds->find(name);
    return kind ? static_cast<BindingKind>(*kind) : BindingKind::Mutable;
}

}  // namespace

// ---- the scopes a name sees ---------------------------------------------------

bool sees_block_scopes(const Vm& vm, const ChunkRuntime& runtime) {
    if (runtime.scope_view != ScopeView::Caller) return runtime.scope_view == ScopeView::Blocks;
    if (vm.globals->environment.scope_count() <= 1) return false;
    // Down the frames to the first caller that is no method: the running
    // method's frame is the top one, and each frame names its caller.
    for (size_t i = vm.frames.size(); i-- > 0;) {
        const ChunkRuntime* caller = vm.frames[i].saved_chunk;
        // A generator body's frame: the body runs on scopes of its own.
        if (!caller) return false;
        if (caller->scope_view != ScopeView::Caller) return caller->scope_view == ScopeView::Blocks;
    }
    return true;
}

// Code without a chunk (a run being set up) sees what the top level sees.
namespace {
bool running_sees_blocks(const Vm& vm) { return !vm.chunk || sees_block_scopes(vm, *vm.chunk); }
}  // namespace

Binding* visible_global(Vm& vm, std::string_view name) {
    Environment& environment = vm.globals->environment;
    uint64_t hash = Scope::name_hash(name);
    return (running_sees_blocks(vm) ? environment.find_binding(name, hash) : environment.find_global(name, hash))
        .binding;
}

Status<std::string> assign_visible_global(Vm& vm, std::string_view name, Value value) {
    Environment& environment = vm.globals->environment;
    if (running_sees_blocks(vm)) return environment.assign_over_builtins(name, std::move(value));
    return environment.assign_global(name, std::move(value));
}

Status<std::string> mutate_check_visible_global(Vm& vm, std::string_view name) {
    const Environment& environment = vm.globals->environment;
    return running_sees_blocks(vm) ? environment.mutate_check(name) : environment.mutate_check_global(name);
}

// ---- lookups -----------------------------------------------------------------

std::optional<Value> Vm::lookup_global(std::string_view name) {
    {
        std::lock_guard lock(globals->mutex);
        if (const Binding* found = visible_global(*this, name)) return found->value;
    }
    if (is_builtin_function_name(name)) return immortal_text_value(ValueTag::NativeFunction, name);
    return std::nullopt;
}

std::optional<Value> Vm::lookup_name(std::string_view name) {
    if (CallFrame* frame = current_frame()) {
        if (const CaptureCellRef* cell = find_cell(*frame, name)) {
            std::lock_guard lock((*cell)->mutex);
            return (*cell)->value;
        }
        if (NamedValue* named = frame->find_named(name)) return named->value;
    }
    return lookup_global(name);
}

// The same lookup for a name operand of the current chunk; the builtin's
// function value is made once per chunk and name.
Value Vm::native_value_for(uint32_t name_index) {
    Value& cached = chunk->native_values[name_index];
    if (cached.is(ValueTag::Null)) {
        cached = immortal_text_value(ValueTag::NativeFunction, chunk->chunk->names[name_index]->text);
    }
    return cached;
}

namespace {

// Which epoch keeps a slot found at `depth` (a builtin's at 0): a function
// body's the global scope's; what the top level or a method found in the
// global scope stays while no block hides its name; a block's binding only
// while no block scope changes.
uint8_t global_slot_kind(const Vm& vm, Environment& environment, size_t depth) {
    if (vm.chunk->scope_view == ScopeView::Globals) return Environment::kGlobalEpoch;
    if (depth > 0) return Environment::kWholeEpoch;
    environment.watch_hiding();
    return Environment::kUnhiddenEpoch;
}

}  // namespace

std::optional<Value> lookup_global_operand(Vm& vm, uint32_t index) {
    if (const GlobalSlot* slot = cached_global(vm, index)) return *slot->value;
    const StrRef& name = vm.chunk->chunk->names[index];
    GlobalSlot& slot = vm.chunk->global_slots[index];
    uint64_t epoch;
    uint8_t kind;
    {
        // The lock only while another thread can reach the globals (a
        // generator's steps each label the globals with their own epoch, so
        // its body comes here often); the name text carries its hash.
        std::unique_lock<std::mutex> lock(vm.globals->mutex, std::defer_lock);
        if (!globals_private(vm)) lock.lock();
        Environment& environment = vm.globals->environment;
        bool blocks = sees_block_scopes(vm, *vm.chunk);
        Environment::Found found = blocks ? environment.find_binding(name->text, name->hash())
                                          : environment.find_global(name->text, name->hash());
        kind = global_slot_kind(vm, environment, found.depth);
        epoch = environment.epoch_at(kind);
        // A method's slot stands for both views its callers may give it: it
        // is kept only where no block scope binds the name.
        if (vm.chunk->scope_view == ScopeView::Caller && environment.scope_count() > 1 &&
            (blocks ? found.depth > 0 : environment.find_binding(name->text, name->hash()).depth > 0)) {
            epoch = 0;
        }
        if (found.binding) {
            slot = {found.binding, &found.binding->value, epoch, kind};
            return found.binding->value;
        }
    }
    if (!is_builtin_function_name(name->text)) return std::nullopt;
    Value native = vm.native_value_for(index);
    slot = {nullptr, &vm.chunk->native_values[index], epoch, kind};
    return native;
}

namespace {

// Assignment through a remembered binding: only a mutable one of an
// environment that records nothing; false leaves it to the locked path.
bool store_cached_global(Vm& vm, uint32_t index, const Value& value) {
    Binding* binding = mutable_global_binding(vm, index);
    if (!binding) return false;
    binding->value = value;
    return true;
}

// Assignment to a global through its binding, resolved on the first
// store as a read resolves it: a function that only writes a top-level
// variable then finds it once, not at every store.
bool store_resolved_global(Vm& vm, const Instruction& ins, const Value& value) {
    if (globals_private(vm) && !cached_global(vm, ins.a)) lookup_global_operand(vm, ins.a);
    return store_cached_global(vm, ins.a, value);
}

}  // namespace

const GlobalSlot* resolve_global_again(Vm& vm, uint32_t name_index) {
    if (globals_private(vm)) lookup_global_operand(vm, name_index);
    return cached_global(vm, name_index);
}

VmResult Vm::constant_to_value(const Constant& constant) {
    switch (constant.kind()) {
        case Constant::Kind::Int: return Value::from_int(std::get<int64_t>(constant.value));
        case Constant::Kind::Float: return Value::from_float(std::get<double>(constant.value));
        // Constant texts live on: loops push them without counting.
        case Constant::Kind::String: return immortal_text_value(ValueTag::Str, std::get<std::string>(constant.value));
        case Constant::Kind::Bytes: return value_bytes(std::get<std::vector<uint8_t>>(constant.value));
        case Constant::Kind::Bool: return Value::from_bool(std::get<bool>(constant.value));
        case Constant::Kind::None: return Value::null();
        case Constant::Kind::Function: return value_bytecode_function(constant.shared_chunk());
        case Constant::Kind::Pattern: return fail(std::string("Cannot convert pattern to value"));
        case Constant::Kind::Type: return fail(std::string("Cannot convert type annotation to value"));
        case Constant::Kind::Array: {
            std::vector<Value> items;
            for (const Constant& item : std::get<std::vector<Constant>>(constant.value)) {
                auto value = constant_to_value(item);
                if (!value) return value;
                items.push_back(std::move(*value));
            }
            return value_array(std::move(items));
        }
        case Constant::Kind::Dict: {
            DictMap map;
            for (const auto& [key, item] : std::get<std::vector<std::pair<Constant, Constant>>>(constant.value)) {
                if (key.kind() != Constant::Kind::String) return fail(std::string("Dict constant keys must be strings"));
                auto value = constant_to_value(item);
                if (!value) return value;
                dict_insert(map, std::get<std::string>(key.value), std::move(*value));
            }
            return Value::new_dict(std::move(map));
        }
    }
    return fail(std::string("Unknown constant kind"));
}

// ---- constants and the stack -------------------------------------------------

Flow op_load_const(Vm& vm, const Instruction& ins) {
    const ChunkRuntime& runtime = *vm.chunk;
    if (ins.a >= runtime.constants.size()) return vm.abort_with("Invalid constant index");
    if (!runtime.constant_errors[ins.a].empty()) return vm.abort_with(runtime.constant_errors[ins.a]);
    vm.stack.push_back(runtime.constants[ins.a]);
    return Flow::Next;
}

Flow op_pop(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    vm.stack.pop_back();
    return Flow::Next;
}

Flow op_dup(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    Value copy = vm.stack.back();
    vm.stack.push_back(std::move(copy));
    return Flow::Next;
}

// ---- local slots -------------------------------------------------------------

Flow op_load_local(Vm& vm, const Instruction& ins) {
    if (!vm.has_slot_window()) return vm.abort_with("LoadLocal requires call frame");
    if (ins.a >= vm.locals_count) return vm.abort_with("Invalid local slot: " + std::to_string(ins.a));
    vm.stack.push_back(vm.locals[ins.a]);
    return Flow::Next;
}

Flow op_define_local(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    if (!vm.has_slot_window()) return vm.abort_with("DefineLocal requires call frame");
    if (ins.a >= vm.locals_count) return vm.abort_with("Invalid local slot: " + std::to_string(ins.a));
    vm.locals[ins.a] = vm.stack.back();
    vm.locals_init[ins.a] = 1;
    return Flow::Next;
}

Flow op_store_local(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    if (!vm.has_slot_window()) return vm.abort_with("StoreLocal requires call frame");
    if (ins.a >= vm.locals_count) return vm.abort_with("Invalid local slot: " + std::to_string(ins.a));
    const BytecodeChunk& chunk = *vm.chunk->chunk;
    BindingKind kind = ins.a < chunk.local_binding_kinds.size() ? chunk.local_binding_kinds[ins.a] : BindingKind::Mutable;
    if (kind != BindingKind::Mutable && vm.locals_init[ins.a]) {
        std::string name = ins.a < chunk.local_names.size() ? chunk.local_names[ins.a]
                                                            : "<local:" + std::to_string(ins.a) + ">";
        return vm.throw_message(refused_store_message(ins, kind, name));
    }
    vm.locals[ins.a] = vm.stack.back();
    vm.locals_init[ins.a] = 1;
    return Flow::Next;
}

// ---- names -------------------------------------------------------------------

Flow op_load_var(Vm& vm, const Instruction& ins) {
    const StrRef& name = vm.chunk->chunk->names[ins.a];
    bool debug = vm.debug_vm;
    CallFrame* frame = vm.current_frame();
    if (frame) {
        if (debug) {
            const CaptureMap* cells = frame->capture_cells();
            trace("LoadVar('" + name->text + "'):  checking frame captured (" +
                  std::to_string(cells ? cells->size() : 0) + " entries) and locals (" +
                  std::to_string(frame->named_values.size()) + " entries)");
        }
        if (const CaptureCellRef* cell = find_cell(*frame, name->text)) {
            if (debug) trace("LoadVar('" + name->text + "'): found in captured");
            std::lock_guard lock((*cell)->mutex);
            vm.stack.push_back((*cell)->value);
            return Flow::Next;
        }
        if (NamedValue* named = frame->find_named(name->text)) {
            vm.stack.push_back(named->value);
            return Flow::Next;
        }
    } else if (debug) {
        trace("LoadVar('" + name->text + "'): no call frame");
    }
    std::optional<Value> global = lookup_global_operand(vm, ins.a);
    if (debug) trace("LoadVar('" + name->text + "'): checking globals -> " + (global ? "true" : "false"));
    if (!global) return vm.end_with(undefined_variable_error(frame, name->text));
    vm.stack.push_back(std::move(*global));
    return Flow::Next;
}

Flow op_load_global(Vm& vm, const Instruction& ins) {
    std::optional<Value> global = lookup_global_operand(vm, ins.a);
    if (!global) return vm.end_with("Undefined variable: " + vm.chunk->chunk->names[ins.a]->text);
    vm.stack.push_back(std::move(*global));
    return Flow::Next;
}

Flow op_store_var(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    Value value = vm.stack.back();
    const StrRef& name = vm.chunk->chunk->names[ins.a];
    bool debug = vm.debug_vm;
    CallFrame* frame = vm.current_frame();
    if (!frame) {
        if (debug) trace("StoreVar('" + name->text + "'): storing in globals (no frame)");
        if (store_resolved_global(vm, ins, value)) return Flow::Next;
        Status<std::string> stored = assign_in_environment(vm, ins, name->text, std::move(value));
        if (!stored) return vm.throw_message(std::move(stored).error());
        return Flow::Next;
    }
    if (const CaptureCellRef* cell = find_cell(*frame, name->text)) {
        if (debug) trace("StoreVar('" + name->text + "'): updating captured variable");
        BindingKind kind = capture_kind(*frame, name->text);
        if (kind != BindingKind::Mutable) return vm.throw_message(refused_store_message(ins, kind, name->text));
        std::lock_guard lock((*cell)->mutex);
        (*cell)->value = std::move(value);
        return Flow::Next;
    }
    if (NamedValue* named = frame->find_named(name->text)) {
        if (debug) trace("StoreVar('" + name->text + "'): updating frame local");
        if (named->kind != BindingKind::Mutable) {
            return vm.throw_message(refused_store_message(ins, named->kind, name->text));
        }
        named->value = std::move(value);
        return Flow::Next;
    }
    if (store_resolved_global(vm, ins, value)) return Flow::Next;
    bool known_global;
    {
        std::lock_guard lock(vm.globals->mutex);
        known_global = visible_global(vm, name->text) != nullptr;
    }
    if (!known_global) known_global = is_builtin_function_name(name->text);
    if (known_global) {
        if (debug) trace("StoreVar('" + name->text + "'): updating global binding");
        Status<std::string> stored = assign_in_environment(vm, ins, name->text, std::move(value));
        if (!stored) return vm.throw_message(std::move(stored).error());
        return Flow::Next;
    }
    if (debug) trace("StoreVar('" + name->text + "'): storing in frame locals");
    frame->named_values.push_back({name, std::move(value), BindingKind::Mutable});
    return Flow::Next;
}

Flow op_store_global(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    if (store_cached_global(vm, ins.a, vm.stack.back())) return Flow::Next;
    const StrRef& name = vm.chunk->chunk->names[ins.a];
    Status<std::string> stored = assign_in_environment(vm, ins, name->text, vm.stack.back());
    // A refused reassignment is an error the script can catch.
    if (!stored) return vm.throw_message(std::move(stored).error());
    return Flow::Next;
}

Flow op_define_global(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    const StrRef& name = vm.chunk->chunk->names[ins.a];
    Status<std::string> defined = Unit{};
    {
        std::lock_guard lock(vm.globals->mutex);
        defined = vm.globals->environment.define_unique(name->text, vm.stack.back(), ins.kind);
    }
    if (!defined) return vm.end_with(std::move(defined).error());
    return Flow::Next;
}

Flow op_ensure_mutable_global_for_mutation(Vm& vm, const Instruction& ins) {
    const StrRef& name = vm.chunk->chunk->names[ins.a];
    Status<std::string> checked = Unit{};
    {
        std::lock_guard lock(vm.globals->mutex);
        checked = mutate_check_visible_global(vm, name->text);
    }
    if (!checked) return vm.throw_message(std::move(checked).error());
    return Flow::Next;
}

// ---- captures by index -------------------------------------------------------

namespace {

// The cell of capture `index` of the running function, found by name once
// per function value and chunk; null when the function has no such cell.
CaptureCell* capture_cell_at(Vm& vm, const CallFrame& frame, uint32_t index) {
    if (!frame.function.is(ValueTag::BytecodeFunction)) return nullptr;
    ChunkRuntime& runtime = *vm.chunk;
    if (runtime.capture_owner.object() != frame.function.object() || !runtime.capture_owner.is(ValueTag::BytecodeFunction)) {
        const std::vector<std::string>& names = runtime.chunk->upvalues;
        runtime.capture_cells.assign(names.size(), nullptr);
        // MakeClosure made the cells in capture order: each is matched by
        // position first, by name only where one was skipped.
        const auto& made = frame.function.payload<BytecodeFunction>().captures.entries();
        size_t next = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            if (next < made.size() && made[next].key == names[i]) {
                runtime.capture_cells[i] = made[next++].value.get();
            } else if (const CaptureCellRef* cell = find_cell(frame, names[i])) {
                runtime.capture_cells[i] = cell->get();
            }
        }
        runtime.capture_owner = frame.function;
    }
    return runtime.capture_cells[index];
}

}  // namespace

CaptureCell* capture_cell_for(Vm& vm, uint32_t index) {
    if (index >= vm.chunk->chunk->upvalues.size()) return nullptr;
    return capture_cell_at(vm, *vm.current_frame(), index);
}


Flow op_load_capture(Vm& vm, const Instruction& ins) {
    CallFrame* frame = vm.current_frame();
    if (!frame) return vm.abort_with("Capture access requires call frame");
    const BytecodeChunk& chunk = *vm.chunk->chunk;
    if (ins.a >= chunk.upvalues.size()) return vm.abort_with("Invalid capture index: " + std::to_string(ins.a));
    const std::string& name = chunk.upvalues[ins.a];
    if (CaptureCell* cell = capture_cell_at(vm, *frame, ins.a)) {
        std::lock_guard lock(cell->mutex);
        vm.stack.push_back(cell->value);
        return Flow::Next;
    }
    std::optional<Value> global = vm.lookup_global(name);
    if (!global) return vm.end_with("Undefined variable: " + name);
    vm.stack.push_back(std::move(*global));
    return Flow::Next;
}

Flow op_store_capture(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    CallFrame* frame = vm.current_frame();
    if (!frame) return vm.abort_with("Capture access requires call frame");
    const BytecodeChunk& chunk = *vm.chunk->chunk;
    if (ins.a >= chunk.upvalues.size()) return vm.abort_with("Invalid capture index: " + std::to_string(ins.a));
    const std::string& name = chunk.upvalues[ins.a];
    if (CaptureCell* cell = capture_cell_at(vm, *frame, ins.a)) {
        std::lock_guard lock(cell->mutex);
        cell->value = vm.stack.back();
        return Flow::Next;
    }
    Status<std::string> stored = Unit{};
    {
        std::lock_guard lock(vm.globals->mutex);
        stored = assign_visible_global(vm, name, vm.stack.back());
    }
    if (!stored) return vm.throw_message(std::move(stored).error());
    return Flow::Next;
}

// ---- block scopes ------------------------------------------------------------

namespace {

// Globals no other thread holds take no lock (the cached global reads
// rest on the same test): a block at top level then costs a count.
std::unique_lock<std::mutex> scope_lock(Vm& vm) {
    if (globals_private(vm)) return {};
    return std::unique_lock(vm.globals->mutex);
}

}  // namespace

void push_global_scope(Vm& vm) {
    auto lock = scope_lock(vm);
    vm.globals->environment.push_scope();
}

void pop_global_scope(Vm& vm) {
    auto lock = scope_lock(vm);
    vm.globals->environment.pop_scope();
}

Flow op_push_scope(Vm& vm, const Instruction&) {
    push_global_scope(vm);
    return Flow::Next;
}

Flow op_pop_scope(Vm& vm, const Instruction&) {
    pop_global_scope(vm);
    return Flow::Next;
}

}  // namespace zorv
