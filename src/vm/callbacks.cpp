// map, filter, reduce, find, any and all with a bytecode callback, served
// by the VM itself: every element's call runs on this VM's own stack and
// frames (no VM, interpreter or scope is made per element), and the first
// failing call fails the builtin. Other callbacks go to the native registry.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/data_ops.hpp"
#include "vm/field_getters.hpp"
#include "vm/frame_ops.hpp"
#include "vm/handlers.hpp"
#include "vm/jit_closure_leaves.hpp"
#include "vm/operator_methods.hpp"
#include "vm/walk_steps.hpp"

namespace zorv {

namespace {

std::optional<Walk> walk_of(std::string_view name) {
    if (name == "map") return Walk::Map;
    if (name == "filter") return Walk::Filter;
    if (name == "reduce") return Walk::Reduce;
    if (name == "find") return Walk::Find;
    if (name == "any") return Walk::Any;
    if (name == "all") return Walk::All;
    return std::nullopt;
}

std::string too_few_arguments(std::string_view name) {
    if (name == "reduce") return "reduce requires three arguments: array, initial value, and function";
    return std::string(name) + " requires two arguments: array and function";
}

// One call of the callback with one element; the error text on failure.
VmResult call_with(Vm& vm, const Value& callback, const Value& element) {
    return vm.call_value_with(callback, std::span<const Value>(&element, 1));
}

// What one callback result does to a one-callback walk: the walk's value
// when it ends here, else nothing (a kept element goes into `kept`).
std::optional<Value> absorb(Walk walk, const Value& element, Value result, std::vector<Value>& kept) {
    switch (walk) {
        case Walk::Map: kept.push_back(std::move(result)); break;
        case Walk::Filter:
            if (result.is_truthy()) kept.push_back(element);
            break;
        case Walk::Find:
            if (result.is_truthy()) return element;
            break;
        case Walk::Any:
            if (result.is_truthy()) return Value::from_bool(true);
            break;
        case Walk::All:
            if (!result.is_truthy()) return Value::from_bool(false);
            break;
        case Walk::Reduce: break;
    }
    return std::nullopt;
}

// The value of a one-callback walk that went through every element.
Value walk_end(Walk walk, std::vector<Value> kept) {
    switch (walk) {
        case Walk::Any: return Value::from_bool(false);
        case Walk::All: return Value::from_bool(true);
        case Walk::Find: return Value::from_int(0);
        default: {
            if (kept.capacity() > 2 * kept.size() + 8) kept.shrink_to_fit();
            // A map's results tell its depth, which spares a store of the
            // array a walk of it (a filter's rarely goes on to a store).
            uint16_t nesting = walk == Walk::Map ? told_nesting(kept.data(), kept.size()) : 0;
            Value out = value_array(std::move(kept));
            if (nesting && !out.items().empty()) out.mut_payload<ListObject>().nesting = nesting;
            return out;
        }
    }
}

// Under --jit, the calls from element `next` on that the callback's leaf
// answers (see jit_closure_leaves.hpp), absorbed as their results would
// be: the walk's value when it ends among them. `next` is left at the
// first element the leaf did not take, whose call the VM makes. Out of
// line: the VM's own walks pay only the test of the switch.
[[gnu::noinline]] std::optional<Value> walk_leaves(Vm& vm, Walk walk, const Value& array, const Value& callback,
                                                   size_t& next, std::vector<Value>& kept) {
    const std::vector<Value>& items = array.items();
    if (next >= items.size()) return std::nullopt;
    JitWalkLeaf leaf(vm, callback, items.size() - next);
    if (!leaf) return std::nullopt;
    Value result;
    for (; next < items.size(); ++next) {
        if (!leaf.call_one(items[next], result)) return std::nullopt;
        // The common walks inline; the others as a call's result goes.
        if (walk == Walk::Map) {
            kept.push_back(result);
        } else if (walk == Walk::Filter) {
            if (result.is_truthy()) kept.push_back(items[next]);
        } else if (std::optional<Value> done = absorb(walk, items[next], result, kept)) {
            ++next;
            return done;
        }
    }
    return std::nullopt;
}

// The calls from element `next` on of a callback whose body returns its
// parameter, a constant or the parameter's field (field_getters.hpp),
// answered with no frame, absorbed as their results would be: the walk's
// value when it ends among them. `next` is left at the first element
// whose call has to run.
std::optional<Value> walk_trivial(const ChunkRuntime* runtime, Walk walk, const Value& array, size_t& next,
                                  std::vector<Value>& kept) {
    const std::vector<Value>& items = array.items();
    for (; next < items.size(); ++next) {
        const Value* result = trivial_answer(runtime, items[next]);
        if (!result) return std::nullopt;
        if (walk == Walk::Map) {
            kept.push_back(*result);
        } else if (std::optional<Value> done = absorb(walk, items[next], *result, kept)) {
            ++next;
            return done;
        }
    }
    return std::nullopt;
}

// A callback whose whole body compares its parameter with a constant or
// its one capture (`return q != p`, `return x < 3`, `return w != null`):
// between two Ints, or with null for a value no operator method answers,
// the answer needs no frame. `other` is the capture's value, read once: no
// code but the callback's own frames could write its cell.
struct IntTest {
    Opcode op;
    bool parameter_first;
    Value other;
};

std::optional<Opcode> int_comparison(Opcode op) {
    switch (op) {
        case Opcode::Equal:
        case Opcode::NotEqual:
        case Opcode::LessThan:
        case Opcode::GreaterThan:
        case Opcode::LessEqual:
        case Opcode::GreaterEqual: return op;
        default: return std::nullopt;
    }
}

// Whether the body is a comparison returned: most bodies fail here.
bool has_test_shape(const std::vector<Instruction>& code) {
    return code.size() >= 4 && code[3].op == Opcode::Return && int_comparison(code[2].op);
}

std::optional<IntTest> int_test_of(ChunkRuntime& runtime, const Value& callback) {
    const BytecodeFunction& function = callback.payload<BytecodeFunction>();
    const std::vector<Instruction>& code = runtime.code;
    if (runtime.entry_arity != 1 || runtime.param_slots[0] != 0) return std::nullopt;
    Opcode op = code[2].op;
    // The parameter pushed with the constant beside it reads the constant
    // from the instruction it stands for.
    bool fused = static_cast<uint8_t>(code[0].op) == vm_kind::PushLocalConst && code[0].a == 0;
    bool parameter_first = fused || (code[0].op == Opcode::LoadLocal && code[0].a == 0);
    if (!parameter_first && !(code[1].op == Opcode::LoadLocal && code[1].a == 0)) return std::nullopt;
    if (fused && (code[1].op != Opcode::LoadConst || code[1].a != code[0].b)) return std::nullopt;
    const Instruction& other = code[parameter_first ? 1 : 0];
    if (other.op == Opcode::LoadConst) {
        if (!function.captures.empty() || !runtime.constant_errors[other.a].empty()) return std::nullopt;
        return IntTest{op, parameter_first, runtime.constants[other.a]};
    }
    // The one capture, made by MakeClosure in its own cell.
    const auto& made = function.captures.entries();
    const std::vector<std::string>& names = runtime.chunk->upvalues;
    if (other.op != Opcode::LoadCapture || other.a != 0 || names.size() != 1 || made.size() != 1 ||
        made[0].key != names[0]) {
        return std::nullopt;
    }
    // Its cell found as the body's read would find it, so the next closure
    // made there is refilled in place as after a call.
    if (runtime.capture_owner.object() != callback.object()) {
        runtime.capture_cells.assign(1, made[0].value.get());
        runtime.capture_owner = callback;
    }
    return IntTest{op, parameter_first, read_cell(*made[0].value)};
}

bool compare_ints(Opcode op, int64_t left, int64_t right) {
    switch (op) {
        case Opcode::Equal: return left == right;
        case Opcode::NotEqual: return left != right;
        case Opcode::LessThan: return left < right;
        case Opcode::GreaterThan: return left > right;
        case Opcode::LessEqual: return left <= right;
        default: return left >= right;
    }
}

// The answer of `element == null` (or `!=`) where no operator method of a
// struct's type could be asked; nothing where one might.
std::optional<bool> null_test(Vm& vm, Opcode op, const Value& element) {
    if (!equality_needs_no_method(vm, element, op == Opcode::NotEqual)) return std::nullopt;
    return element.is(ValueTag::Null) == (op == Opcode::Equal);
}

// The calls from element `next` on that such a test answers, absorbed as
// their results would be; `next` is left at the first element it does not
// answer, whose call has to run.
std::optional<Value> walk_int_test(Vm& vm, const IntTest& test, Walk walk, const Value& array, size_t& next,
                                   std::vector<Value>& kept) {
    const std::vector<Value>& items = array.items();
    bool with_null = test.other.is(ValueTag::Null) && test.parameter_first &&
                     (test.op == Opcode::Equal || test.op == Opcode::NotEqual);
    if (!test.other.is(ValueTag::Int) && !with_null) return std::nullopt;
    int64_t other = with_null ? 0 : test.other.as_int();
    for (; next < items.size(); ++next) {
        const Value& element = items[next];
        bool result = false;
        if (with_null) {
            std::optional<bool> answer = null_test(vm, test.op, element);
            if (!answer) return std::nullopt;
            result = *answer;
        } else {
            if (!element.is(ValueTag::Int)) return std::nullopt;
            result = test.parameter_first ? compare_ints(test.op, element.as_int(), other)
                                          : compare_ints(test.op, other, element.as_int());
        }
        if (walk == Walk::Map) {
            kept.push_back(Value::from_bool(result));
        } else if (walk == Walk::Filter) {
            if (result) kept.push_back(element);
        } else if (std::optional<Value> done = absorb(walk, element, Value::from_bool(result), kept)) {
            ++next;
            return done;
        }
    }
    return std::nullopt;
}

// The five one-callback walks from element `from` on, each call a nested
// run. The array value is held for the whole walk, so a callback that
// changes the array changes a copy and the walk sees the elements it
// started with.
Value run_walk(Vm& vm, Walk walk, const Value& array, const Value& callback, size_t from, std::vector<Value> kept) {
    const std::vector<Value>& items = array.items();
    if (walk == Walk::Map) kept.reserve(items.size());
    size_t i = from;
    if (vm.jit_enabled && !jit_walk_leaf_refused(vm, callback))
        if (std::optional<Value> done = walk_leaves(vm, walk, array, callback, i, kept)) return std::move(*done);
    for (; i < items.size(); ++i) {
        VmResult result = call_with(vm, callback, items[i]);
        if (!result) return value_error(std::move(result).error());
        if (std::optional<Value> done = absorb(walk, items[i], std::move(*result), kept)) return std::move(*done);
    }
    return walk_end(walk, std::move(kept));
}

// Applies the matched operator as the instruction would, overloads and
// error texts included.
Result<Value, std::string> apply_reduce_operator(Vm& vm, const ReduceOperator& op, Value left, Value right) {
    vm.stack.push_back(std::move(left));
    vm.stack.push_back(std::move(right));
    Instruction ins(op.opcode);
    Flow flow = Flow::Fail;
    switch (op.opcode) {
        case Opcode::Add: flow = op_add(vm, ins); break;
        case Opcode::Sub: flow = op_sub(vm, ins); break;
        case Opcode::Mul: flow = op_mul(vm, ins); break;
        case Opcode::Div: flow = op_div(vm, ins); break;
        default: flow = op_mod(vm, ins); break;
    }
    if (flow != Flow::Next) return fail(std::move(vm.run_error));
    Value out = std::move(vm.stack.back());
    vm.stack.pop_back();
    return out;
}

Value run_reduce(Vm& vm, Value array, Value accumulator, const Value& callback) {
    const std::vector<Value>& items = array.items();
    std::optional<ReduceOperator> op = match_reduce_operator(callback);
    std::optional<JitWalkLeaf> leaf;
    if (!op && vm.jit_enabled && !jit_walk_leaf_refused(vm, callback)) leaf.emplace(vm, callback, items.size());
    for (const Value& element : items) {
        if (leaf && *leaf) {
            // The callback's leaf first; the VM makes any call it did not.
            Value pair[2] = {accumulator, element};
            if (leaf->call(pair, accumulator)) continue;
            leaf.reset();
        }
        if (op) {
            auto result = op->swapped ? apply_reduce_operator(vm, *op, element, std::move(accumulator))
                                      : apply_reduce_operator(vm, *op, std::move(accumulator), element);
            if (!result) return value_error(std::move(result).error());
            accumulator = std::move(*result);
            continue;
        }
        std::vector<Value> args;
        args.reserve(2);
        args.push_back(std::move(accumulator));
        args.push_back(element);
        VmResult result = vm.call_value(callback, std::move(args));
        if (!result) return value_error(std::move(result).error());
        accumulator = std::move(*result);
    }
    return accumulator;
}

std::optional<Opcode> arithmetic_opcode(Opcode op) {
    switch (op) {
        case Opcode::Add:
        case Opcode::Sub:
        case Opcode::Mul:
        case Opcode::Div:
        case Opcode::Mod: return op;
        default: return std::nullopt;
    }
}

}  // namespace

// A callback whose whole body is `a <op> b` over its two parameters read by
// name: reduce applies the operator instead of calling it.
std::optional<ReduceOperator> match_reduce_operator(const Value& callback) {
    if (!callback.is(ValueTag::BytecodeFunction)) return std::nullopt;
    const BytecodeFunction& function = callback.payload<BytecodeFunction>();
    const BytecodeChunk& chunk = *function.chunk;
    if (!function.captures.empty() || chunk.params.size() != 2 || chunk.instructions.size() != 4) {
        return std::nullopt;
    }
    const std::vector<Instruction>& code = chunk.instructions;
    if (code[0].op != Opcode::LoadVar || code[1].op != Opcode::LoadVar || code[3].op != Opcode::Return) {
        return std::nullopt;
    }
    std::optional<Opcode> op = arithmetic_opcode(code[2].op);
    if (!op) return std::nullopt;
    const std::string& a = chunk.text(code[0]);
    const std::string& b = chunk.text(code[1]);
    if (a == chunk.params[0] && b == chunk.params[1]) return ReduceOperator{*op, false};
    if (a == chunk.params[1] && b == chunk.params[0]) return ReduceOperator{*op, true};
    return std::nullopt;
}

bool is_callback_native_name(std::string_view name) noexcept {
    return walk_of(name).has_value() || name == "ai_stream_chat";
}

std::optional<Value> Vm::serve_callback_native(std::string_view name, std::vector<Value>& args) {
    std::optional<Walk> walk = walk_of(name);
    if (!walk) return name == "ai_stream_chat" ? serve_ai_stream_chat(args) : std::nullopt;
    size_t needed = *walk == Walk::Reduce ? 3 : 2;
    if (args.size() < needed) return value_error(too_few_arguments(name));
    const Value& callback = args[needed - 1];
    if (!args[0].is(ValueTag::Array) || !callback.is(ValueTag::BytecodeFunction)) return std::nullopt;
    if (*walk == Walk::Reduce) return run_reduce(*this, std::move(args[0]), std::move(args[1]), callback);
    return run_walk(*this, *walk, args[0], callback, 0, {});
}

// ---- walks in the loop ---------------------------------------------------------

namespace {

// Calls the walk's callback with its next element as a frame of the loop,
// a boundary like an operator method's: a failure no handler inside the
// callback takes leaves it and the walk, and surfaces at the walk's call.
bool enter_walk_frame(Vm& vm, Vm::CallbackWalk& walk) {
    vm.stack.push_back(walk.array.items()[walk.next]);
    size_t outer_base_handlers = vm.base_handlers;
    if (!enter_plain_frame(vm, walk.callback, 1, false)) {
        vm.stack.pop_back();
        return false;
    }
    walk.next += 1;
    enter_boundary(vm, outer_base_handlers);
    vm.frames.back().walks = true;
    return true;
}

// The next element's call in the frame the last one returned from: the
// callee, caller, depth and boundary are the same, so only the slots, the
// frame's part of the stack and its handlers start afresh. A frame with
// named values (a self name) is left and entered anew.
bool reenter_walk_frame(Vm& vm, Vm::CallbackWalk& walk) {
    CallFrame& frame = vm.frames.back();
    const ChunkRuntime* runtime = frame.chunk;
    if (frame.named_values.allocated() || runtime->self_name) return false;
    vm.shrink_stack(frame.stack_base);
    while (!vm.handlers.empty() && vm.handlers.back().frame_count >= vm.frames.size()) vm.handlers.pop_back();
    vm.local_slots.shrink(frame.locals_base);
    vm.local_slots.grow(frame.local_count);
    size_t slot = frame.locals_base + runtime->param_slots[0];
    vm.local_slots.values()[slot] = walk.array.items()[walk.next];
    vm.local_slots.flags()[slot] = 1;
    walk.next += 1;
    vm.refresh_locals();
    vm.ip = 0;
    return true;
}

// Ends the innermost walk with its value on the caller's stack, as the
// builtin's call would leave it.
Flow finish_walk(Vm& vm, Value out) {
    vm.walks.pop_back();
    return push_or_throw(vm, std::move(out));
}

// The rest of a walk whose next frame could not be entered, in nested
// runs. The walk's parts move out first: a callback's own walks may grow
// the list the walk sits in.
Flow finish_walk_nested(Vm& vm, Vm::CallbackWalk& walk) {
    auto kind = static_cast<Walk>(walk.kind);
    if (kind == Walk::Map) walk.kept.resize(walk.next);
    Value array = std::move(walk.array);
    Value callback = std::move(walk.callback);
    Value out = run_walk(vm, kind, array, callback, walk.next, std::move(walk.kept));
    return finish_walk(vm, std::move(out));
}

}  // namespace

// A call of map, filter, find, any or all, the builtin on the stack under
// its arguments, with an array and a plain one-parameter callback: the
// walk starts here and each call returns to `step_callback_walk`. Nothing
// when the call is not one (the stack untouched); traced runs keep the
// nested runs. Under the JIT too the walk's frames are the loop's: a
// compiled callback runs on its frame and returns into the walk.
std::optional<Flow> start_callback_walk(Vm& vm, size_t argc) {
    if (argc < 2 || vm.debug_vm) return std::nullopt;
    std::optional<Walk> walk = walk_of(vm.stack.back().text());
    if (!walk || *walk == Walk::Reduce) return std::nullopt;
    size_t at = vm.stack.size() - 1 - argc;
    const Value& array = vm.stack[at];
    const Value& callback = vm.stack[at + 1];
    if (!array.is(ValueTag::Array) || !callback.is(ValueTag::BytecodeFunction)) return std::nullopt;
    ChunkRuntime* runtime = vm.runtime_for(callback.payload<BytecodeFunction>().chunk);
    if (runtime->plain_arity != 1) return std::nullopt;
    if (vm.frames.size() + 1 >= kMaxFrames || vm.call_depth + 1 >= kMaxFrames) return std::nullopt;
    Vm::CallbackWalk& started = vm.walks.emplace_back();
    started.kind = static_cast<uint8_t>(*walk);
    started.array = std::move(vm.stack[at]);
    started.callback = std::move(vm.stack[at + 1]);
    vm.shrink_stack(at);
    // Room for every element a map or filter may keep; a filter that kept
    // few gives the rest back at its end.
    if (*walk == Walk::Map || *walk == Walk::Filter) started.kept.reserve(started.array.items().size());
    if (started.array.items().empty()) return finish_walk(vm, walk_end(*walk, std::move(started.kept)));
    if (vm.jit_enabled && !jit_walk_leaf_refused(vm, started.callback)) [[unlikely]] {
        if (std::optional<Value> done =
                walk_leaves(vm, *walk, started.array, started.callback, started.next, started.kept))
            return finish_walk(vm, std::move(*done));
        if (started.next == started.array.items().size())
            return finish_walk(vm, walk_end(*walk, std::move(started.kept)));
    }
    if (runtime->trivial_body && started.callback.payload<BytecodeFunction>().captures.empty()) {
        if (std::optional<Value> done = walk_trivial(runtime, *walk, started.array, started.next, started.kept))
            return finish_walk(vm, std::move(*done));
        if (started.next == started.array.items().size())
            return finish_walk(vm, walk_end(*walk, std::move(started.kept)));
    }
    if (has_test_shape(runtime->code) && !(vm.jit_enabled || vm.jit)) {
        if (std::optional<IntTest> test = int_test_of(*runtime, started.callback)) {
            if (std::optional<Value> done = walk_int_test(vm, *test, *walk, started.array, started.next, started.kept))
                return finish_walk(vm, std::move(*done));
            if (started.next == started.array.items().size())
                return finish_walk(vm, walk_end(*walk, std::move(started.kept)));
        }
    }
    if (*walk == Walk::Map) started.kept.resize(started.array.items().size());
    if (!enter_walk_frame(vm, started)) return finish_walk_nested(vm, started);
    return Flow::Next;
}

// The return of a walk frame: back in the walk's caller, the result taken,
// then the next element's call or the walk's value.
Flow step_callback_walk(Vm& vm, Value result) {
    Vm::CallbackWalk& walk = vm.walks.back();
    auto kind = static_cast<Walk>(walk.kind);
    const std::vector<Value>& items = walk.array.items();
    std::optional<Value> done;
    // A map's result goes to its element's place; a filter's step keeps
    // into room its start reserved, here in line; the other walks may end
    // at this element.
    if (kind == Walk::Map) {
        walk.kept[walk.next - 1] = std::move(result);
    } else if (kind == Walk::Filter && walk.kept.size() < walk.kept.capacity()) {
        if (result.is_truthy()) walk.kept.emplace_back(items[walk.next - 1]);
    } else {
        done = absorb(kind, items[walk.next - 1], std::move(result), walk.kept);
    }
    if (!done && walk.next < items.size() && reenter_walk_frame(vm, walk)) return Flow::Next;
    vm.pop_frame();
    if (done) return finish_walk(vm, std::move(*done));
    if (walk.next == items.size()) return finish_walk(vm, walk_end(kind, std::move(walk.kept)));
    if (enter_walk_frame(vm, walk)) return Flow::Next;
    return finish_walk_nested(vm, walk);
}

}  // namespace zorv
