// Crossing between the VM and the tree-walking interpreter: bytecode calling
// tree-walker functions, the interpreter calling bytecode functions, and the
// value rewrite that hands bytecode values to the tree walker.
#include "vm/interpreter_bridge.hpp"

#include <memory>
#include <string>
#include <utility>

#include "module/module_loader.hpp"
#include "vm/handlers.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

// Crossings from the interpreter into bytecode nest at most this deep on
// one thread.
constexpr int kMaxCrossRuntimeDepth = 32;

thread_local int cross_runtime_depth = 0;
// The VM whose native or interpreter call is running on this thread.
thread_local Vm* current_host = nullptr;

class CrossingGuard {
public:
    CrossingGuard() noexcept { ++cross_runtime_depth; }
    ~CrossingGuard() { --cross_runtime_depth; }
    CrossingGuard(const CrossingGuard&) = delete;
    CrossingGuard& operator=(const CrossingGuard&) = delete;
};

Value converted_dict(DictMap map) { return Value::new_dict(std::move(map)); }

DictMap convert_entries(const DictMap& source) {
    DictMap out;
    out.reserve(source.size());
    for (const auto& entry : source) out.insert_hashed(entry.key, entry.hash, vm_value_to_interpreter_value(entry.value));
    return out;
}

Value convert_array(const Value& array) {
    const std::vector<Value>& items = array.items();
    std::vector<Value> out;
    out.reserve(items.size());
    for (const Value& item : items) out.push_back(vm_value_to_interpreter_value(item));
    return value_array(std::move(out));
}

Value convert_fixed_dict(const FixedDictObject& fixed) {
    DictMap out;
    size_t count = fixed.entry_count();
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        out.insert_or_assign(fixed.keys->keys[i], vm_value_to_interpreter_value(fixed.values[i]));
    }
    return converted_dict(std::move(out));
}

Value convert_int_dict(const IntDictMap& map) {
    DictMap out;
    out.reserve(map.size());
    for (const auto& entry : map) {
        out.insert_or_assign(make_text(std::to_string(entry.key)), vm_value_to_interpreter_value(entry.value));
    }
    return converted_dict(std::move(out));
}

Value convert_dense(const std::vector<Value>& items) {
    DictMap out;
    out.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        out.insert_or_assign(make_text(std::to_string(i)), vm_value_to_interpreter_value(items[i]));
    }
    return converted_dict(std::move(out));
}

// Dense integer slots; an empty slot reads as null. The full form has no
// empty slots and takes the same road.
template <typename Slot, typename ToValue>
Value convert_dense_ints(const std::vector<Slot>& slots, ToValue to_value) {
    DictMap out;
    out.reserve(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) out.insert_or_assign(make_text(std::to_string(i)), to_value(slots[i]));
    return converted_dict(std::move(out));
}

// A VM made for one call from the interpreter: the caller's grants, output
// sink, cancellation, globals and module loader (its roots, and modules
// loaded once for both); awaits wait in place.
std::unique_ptr<Vm> vm_for_interpreter(Interpreter& in, const SharedEnvironmentHandle& globals) {
    auto vm = std::make_unique<Vm>(in.capabilities);
    vm->suspend_allowed = false;
    vm->interp.module_loader = ensure_module_loader(in);
    vm->interp.module_loader->set_capabilities(in.capabilities);
    if (in.cancel_flag) vm->interp.cancel_flag = in.cancel_flag;
    if (in.captured_output) vm->interp.captured_output = in.captured_output;
    vm->interp.attach_shared_globals(globals);
    vm->globals = globals;
    return vm;
}

// The two instructions that call the callee on top of its arguments.
ChunkRef call_and_return_chunk(size_t argc) {
    auto chunk = std::make_shared<BytecodeChunk>();
    chunk->emit(Instruction(Opcode::Call, argc));
    chunk->emit(Instruction(Opcode::Return));
    return chunk;
}

// A failed callback's own frames, as the VM had them when it failed, join
// the interpreter's calls, so the failure's stack runs through them as it
// would through a function of the interpreter.
void keep_callback_frames(Interpreter& in, const Vm& vm) {
    if (!in.error_stack.empty()) return;
    const std::vector<const char*>& failed = vm.nested_error_stack;
    size_t outer = vm.call_names().size();
    if (failed.size() <= outer) return;
    in.error_stack = in.call_stack;
    in.error_stack.insert(in.error_stack.end(), failed.begin() + static_cast<std::ptrdiff_t>(outer), failed.end());
}

Value run_on_fresh_vm(Interpreter& in, const Value& callee, const std::vector<Value>& args) {
    SharedEnvironmentHandle globals = in.shared_globals;
    if (!globals) {
        // Without shared globals the bytecode works on a copy: its global
        // writes stay its own.
        globals = std::make_shared<SharedEnvironment>();
        globals->environment = in.environment.clone();
    }
    std::unique_ptr<Vm> vm = vm_for_interpreter(in, globals);
    ChunkRef chunk = call_and_return_chunk(args.size());
    vm->install_chunk(vm->runtime_for(chunk));
    vm->ip = 0;
    vm->stack.reserve(args.size() + 1);
    for (const Value& arg : args) vm->stack.push_back(arg);
    vm->stack.push_back(callee);
    vm->resume_in_place = true;
    VmResult result = vm->execute(chunk);
    if (!result) return value_error(std::move(result).error());
    return vm_value_to_interpreter_value(std::move(*result));
}

}  // namespace

Value vm_value_to_interpreter_value(Value value) {
    switch (value.tag()) {
        case ValueTag::Struct: {
            const RecordObject& record = value.payload<RecordObject>();
            return value_struct(record.name, convert_entries(record.fields));
        }
        case ValueTag::Array: return convert_array(value);
        case ValueTag::Dict: return converted_dict(convert_entries(value.dict()));
        case ValueTag::FixedDict: return convert_fixed_dict(value.payload<FixedDictObject>());
        case ValueTag::IntDict: return convert_int_dict(value.payload<IntDictObject>().map);
        case ValueTag::DenseIntDict: return convert_dense(value.items());
        case ValueTag::DenseIntDictInt:
            return convert_dense_ints(value.payload<DenseIntObject>().slots, [](const std::optional<int64_t>& slot) {
                return slot ? Value::from_int(*slot) : Value::null();
            });
        case ValueTag::DenseIntDictIntFull:
            return convert_dense_ints(value.payload<DenseIntFullObject>().slots,
                                      [](int64_t slot) { return Value::from_int(slot); });
        default: return value;
    }
}

VmHostScope::VmHostScope(Vm& vm) noexcept : previous_(current_host) { current_host = &vm; }

VmHostScope::~VmHostScope() { current_host = previous_; }

std::shared_ptr<SharedEnvironment> host_vm_globals(const Interpreter& in) {
    if (current_host && &current_host->interp == &in) return current_host->globals;
    return nullptr;
}

Value call_bytecode_from_interpreter(Interpreter& in, const Value& callee, const std::vector<Value>& args) {
    if (cross_runtime_depth >= kMaxCrossRuntimeDepth) {
        return value_error("Maximum cross-runtime callback depth exceeded");
    }
    CrossingGuard guard;
    if (current_host && &current_host->interp == &in) {
        // The hosting VM is paused inside this call: run the function on it
        // rather than building a VM per call.
        current_host->nested_error_stack.clear();
        VmResult result = current_host->call_value(callee, args);
        if (!result) {
            keep_callback_frames(in, *current_host);
            Value failure = value_error(std::move(result).error());
            if (current_host->callbacks_leave_pending) in.pending = failure;
            return failure;
        }
        return vm_value_to_interpreter_value(std::move(*result));
    }
    return run_on_fresh_vm(in, callee, args);
}

namespace {

// The name of `callee` among the methods of `definition`, if it is one.
std::optional<std::string_view> method_name_of(const Value& definition, const Value& callee) {
    if (!definition.is(ValueTag::StructDef) || !callee.is(ValueTag::Function)) return std::nullopt;
    uint64_t id = callee.payload<FunctionObject>().body.id();
    for (const auto& entry : definition.payload<StructDefObject>().methods) {
        if (entry.value.is(ValueTag::Function) && entry.value.payload<FunctionObject>().body.id() == id) {
            return std::string_view(entry.key->text);
        }
    }
    return std::nullopt;
}

}  // namespace

// Bytecode calling a tree-walker function: converted copies of the
// arguments, the VM's globals, and the interpreter's pending error kept
// aside so the call starts clean and leaves it as it was.
// An uncaught failure of a function the interpreter ran (a module's)
// shows its frames too, as the interpreter's own run shows them: the
// callee by its name, then the calls it made, innermost last.
void Vm::keep_bridged_call_names(const Value& callee) {
    if (nested_run) return;
    const std::vector<std::string>& inner = interp.error_stack;
    if (inner.empty()) return;
    // The callee's frame as the interpreter named it: a function
    // expression's <lambda>, a method's Type.method.
    const std::string name = inner.front();
    // A caught failure carries them in its stack instead: the frames stay.
    if (handlers.size() > base_handlers) {
        std::vector<std::string> stack = call_stack_texts();
        stack.push_back(name);
        stack.insert(stack.end(), inner.begin() + 1, inner.end());
        bridged_error_stack = std::move(stack);
        return;
    }
    std::vector<const char*> names = call_names();
    names.push_back(bridged_names.emplace_front(name).c_str());
    for (size_t i = 1; i < inner.size(); ++i) names.push_back(bridged_names.emplace_front(inner[i]).c_str());
    keep_call_names(std::move(names));
}

// A `for` over a generator the tree walker made (a module's function
// that yields): each step resumes it in the embedded interpreter, as the
// interpreter's own loop does, with the VM's globals and pending error
// kept as a bridged call keeps them.
Flow for_next_tree_generator(Vm& vm, const Value& generator, size_t exit_target) {
    Interpreter& in = vm.interp;
    in.shared_globals = vm.globals;
    std::optional<Value> saved_pending = std::move(in.pending);
    in.pending.reset();
    Value step;
    {
        VmHostScope host(vm);
        step = in.generator_next(generator);
    }
    in.pending = std::move(saved_pending);
    if (step.is(ValueTag::Error)) return vm.throw_message(step.text());
    if (step.is(ValueTag::ErrorObject)) return vm.throw_message(step.payload<ErrorObjectPayload>().message);
    if (!step.is(ValueTag::Option)) return vm.end_with("Invalid generator step result");
    if (!step.flag()) {
        vm.ip = exit_target;
        return Flow::Next;
    }
    vm.stack.push_back(step.inner());
    return Flow::Next;
}

VmResult Vm::call_interpreter_function(const Value& callee, std::vector<Value> args) {
    std::vector<Value> converted;
    converted.reserve(args.size());
    for (Value& arg : args) converted.push_back(vm_value_to_interpreter_value(std::move(arg)));
    // A method of a struct defined in a module runs as the interpreter runs
    // a method: the receiver bound as `self` or as its fields.
    std::optional<std::string_view> method;
    std::optional<Value> definition;
    if (!converted.empty() && converted.front().is(ValueTag::Struct)) {
        definition = lookup_name(converted.front().payload<RecordObject>().name);
        if (definition) method = method_name_of(*definition, callee);
    }
    interp.shared_globals = globals;
    bridged_error_stack.reset();
    std::optional<Value> saved_pending = std::move(interp.pending);
    interp.pending.reset();
    interp.error_stack.clear();
    Value result;
    {
        VmHostScope host(*this);
        result = method ? interp.call_struct_method(converted.front(), callee, *method,
                                                    std::vector<Value>(converted.begin() + 1, converted.end()))
                        : interp.call_function(callee, converted);
    }
    interp.pending = std::move(saved_pending);
    if (is_raised_error(result) && callee.is(ValueTag::Function)) [[unlikely]] keep_bridged_call_names(callee);
    if (result.is(ValueTag::Error)) return fail(result.text());
    if (result.is(ValueTag::ErrorObject)) return fail(result.payload<ErrorObjectPayload>().message);
    return result;
}

}  // namespace zorv
