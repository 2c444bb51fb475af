// VM construction, chunk companions and the instruction loop.
#include "vm/vm.hpp"

#include <chrono>
#include <cstdlib>

#include "benchmarks/runtime_measurements.hpp"
#include "vm/handlers.hpp"
#include "main/interrupt_flags.hpp"
#include "vm/hashmap_profile.hpp"

namespace zorv {

NamedValue* CallFrame::find_named(std::string_view name) noexcept {
    for (NamedValue& entry : named_values) {
        if (entry.name->text == name) return &entry;
    }
    return nullptr;
}

bool vm_debug_enabled() { return std::getenv("DEBUG_VM") != nullptr; }

// The embedded interpreter context carries the run's grants, so natives and
// every VM made from this one refuse what the run refused.
Vm::Vm(CapabilityFlags capabilities) : interp(capabilities), globals(std::make_shared<SharedEnvironment>()) {
    debug_vm = vm_debug_enabled();
    stack.reserve(256);
    frames.reserve(64);
    local_values.reserve(1024);
    local_initialized.reserve(1024);
}

Vm::~Vm() = default;

namespace {

// Whether a chunk could look a parameter up by name: some text operand of
// its own or a name captured by a nested function equals it.
bool chunk_mentions_name(const BytecodeChunk& chunk, std::string_view name) {
    for (const StrRef& text : chunk.names) {
        if (text->text == name) return true;
    }
    for (const Constant& constant : chunk.constants) {
        const BytecodeChunk* nested = constant.chunk();
        if (!nested) continue;
        for (const std::string& up : nested->upvalues) {
            if (up == name) return true;
        }
    }
    return false;
}

}  // namespace

ChunkRuntime* Vm::runtime_for(const ChunkRef& chunk) {
    auto found = chunk_runtimes.find(chunk.get());
    if (found != chunk_runtimes.end()) return found->second.get();
    auto runtime = std::make_unique<ChunkRuntime>();
    runtime->chunk = chunk;
    const BytecodeChunk& c = *chunk;
    runtime->constants.reserve(c.constants.size());
    runtime->constant_errors.resize(c.constants.size());
    for (size_t i = 0; i < c.constants.size(); ++i) {
        auto value = constant_to_value(c.constants[i]);
        if (value) {
            runtime->constants.push_back(std::move(*value));
        } else {
            runtime->constants.push_back(Value::null());
            runtime->constant_errors[i] = std::move(value).error();
        }
    }
    runtime->native_values.resize(c.names.size());
    runtime->params_by_name = false;
    runtime->param_slots.reserve(c.params.size());
    for (const std::string& param : c.params) {
        size_t slot = std::string::npos;
        for (size_t j = 0; j < c.local_names.size() && j < c.local_count; ++j) {
            if (c.local_names[j] == param) {
                slot = j;
                break;
            }
        }
        runtime->param_slots.push_back(slot);
        if (slot == std::string::npos || chunk_mentions_name(c, param)) runtime->params_by_name = true;
    }
    if (c.lexical_self) {
        for (const StrRef& text : c.names) {
            if (text->text == *c.lexical_self) runtime->self_name = text;
        }
        if (!runtime->self_name) runtime->self_name = make_text(*c.lexical_self);
    }
    ChunkRuntime* raw = runtime.get();
    chunk_runtimes.emplace(chunk.get(), std::move(runtime));
    return raw;
}

void Vm::install_chunk(ChunkRuntime* runtime) { chunk = runtime; }

void Vm::refresh_locals() noexcept {
    if (frames.empty()) {
        locals = nullptr;
        locals_init = nullptr;
        return;
    }
    const CallFrame& frame = frames.back();
    locals = local_values.data() + frame.locals_base;
    locals_init = local_initialized.data() + frame.locals_base;
}

StrRef Vm::int_key_string(int64_t key) {
    auto found = int_key_strings.find(key);
    if (found != int_key_strings.end()) return found->second;
    StrRef text = make_text(std::to_string(key));
    int_key_strings.emplace(key, text);
    return text;
}

// Entry and exit of a run: measurements, the hash-map profile and the
// chunk installed unless the run continues in place.
VmResult Vm::execute(ChunkRef argument) {
    auto start = phase_start_if_measuring();
    if (start) add_runtime_counter(RuntimeCounter::VmEntries);
    bool profile = hashmap_profile_enabled();
    if (resume_in_place) {
        resume_in_place = false;
    } else {
        install_chunk(runtime_for(argument));
        ip = 0;
        stack.clear();
    }
    size_t saved_base_frames = base_frames, saved_base_handlers = base_handlers;
    bool saved_nested = nested_run;
    base_frames = 0;
    base_handlers = 0;
    nested_run = false;
    Flow flow = run_loop();
    base_frames = saved_base_frames;
    base_handlers = saved_base_handlers;
    nested_run = saved_nested;
    if (profile) write_hashmap_profile();
    if (start) add_runtime_counter(RuntimeCounter::VmInclusiveWallNs, elapsed_ns_since(*start));
    if (flow == Flow::Fail) return fail(std::move(run_error));
    return std::move(run_result);
}

// Fetch, advance, dispatch. Handlers see `ip` already past their
// instruction; jumps overwrite it.
Flow Vm::run_loop() {
    const std::atomic<bool>* cancel = interp.cancel_flag ? interp.cancel_flag.get() : nullptr;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return end_with("Task was cancelled");
        const std::vector<Instruction>& code = chunk->chunk->instructions;
        if (ip >= code.size()) {
            run_result = Value::null();
            return Flow::Done;
        }
        const Instruction ins = code[ip++];
        Flow flow;
        switch (ins.op) {
            case Opcode::LoadConst: flow = op_load_const(*this, ins); break;
            case Opcode::LoadVar: flow = op_load_var(*this, ins); break;
            case Opcode::LoadCapture: flow = op_load_capture(*this, ins); break;
            case Opcode::StoreCapture: flow = op_store_capture(*this, ins); break;
            case Opcode::LoadLocal: flow = op_load_local(*this, ins); break;
            case Opcode::LoadGlobal: flow = op_load_global(*this, ins); break;
            case Opcode::StoreVar: flow = op_store_var(*this, ins); break;
            case Opcode::StoreLocal: flow = op_store_local(*this, ins); break;
            case Opcode::DefineLocal: flow = op_define_local(*this, ins); break;
            case Opcode::StoreGlobal: flow = op_store_global(*this, ins); break;
            case Opcode::DefineGlobal: flow = op_define_global(*this, ins); break;
            case Opcode::EnsureMutableGlobalForMutation: flow = op_ensure_mutable_global_for_mutation(*this, ins); break;
            case Opcode::Pop: flow = op_pop(*this, ins); break;
            case Opcode::Dup: flow = op_dup(*this, ins); break;
            case Opcode::Add: flow = op_add(*this, ins); break;
            case Opcode::AddInPlace: flow = op_add_in_place(*this, ins); break;
            case Opcode::AppendConstStringInPlace: flow = op_append_const_string_in_place(*this, ins); break;
            case Opcode::AppendConstCharInPlace: flow = op_append_const_char_in_place(*this, ins); break;
            case Opcode::AppendConstCharUntilLocalInPlace: flow = op_append_const_char_until_local_in_place(*this, ins); break;
            case Opcode::SumIntMapUntilLocalInPlace: flow = op_sum_int_map_until_local_in_place(*this, ins); break;
            case Opcode::FillIntMapWithDoubleUntilLocalInPlace: flow = op_fill_int_map_with_double_until_local_in_place(*this, ins); break;
            case Opcode::Sub: flow = op_sub(*this, ins); break;
            case Opcode::Mul: flow = op_mul(*this, ins); break;
            case Opcode::Div: flow = op_div(*this, ins); break;
            case Opcode::Mod: flow = op_mod(*this, ins); break;
            case Opcode::Negate: flow = op_negate(*this, ins); break;
            case Opcode::Equal: flow = op_equal(*this, ins); break;
            case Opcode::NotEqual: flow = op_not_equal(*this, ins); break;
            case Opcode::LessThan: flow = op_less_than(*this, ins); break;
            case Opcode::GreaterThan: flow = op_greater_than(*this, ins); break;
            case Opcode::LessEqual: flow = op_less_equal(*this, ins); break;
            case Opcode::GreaterEqual: flow = op_greater_equal(*this, ins); break;
            case Opcode::Not: flow = op_not(*this, ins); break;
            case Opcode::And: flow = op_and(*this, ins); break;
            case Opcode::Or: flow = op_or(*this, ins); break;
            case Opcode::Jump: flow = op_jump(*this, ins); break;
            case Opcode::JumpIfFalse: flow = op_jump_if_false(*this, ins); break;
            case Opcode::ForNext: flow = op_for_next(*this, ins); break;
            case Opcode::JumpIfTrue: flow = op_jump_if_true(*this, ins); break;
            case Opcode::JumpBack: flow = op_jump_back(*this, ins); break;
            case Opcode::Call: flow = op_call(*this, ins); break;
            case Opcode::Return: flow = op_return(*this, ins); break;
            case Opcode::ReturnNone: flow = op_return_none(*this, ins); break;
            case Opcode::MakeClosure: flow = op_make_closure(*this, ins); break;
            case Opcode::MakeArray: flow = op_make_array(*this, ins); break;
            case Opcode::MakeArrayFromMarker: flow = op_make_array_from_marker(*this, ins); break;
            case Opcode::PushArrayMarker: flow = op_push_array_marker(*this, ins); break;
            case Opcode::MakeDict: flow = op_make_dict(*this, ins); break;
            case Opcode::MakeDictFromMarker: flow = op_make_dict_from_marker(*this, ins); break;
            case Opcode::MakeDictWithKeys: flow = op_make_dict_with_keys(*this, ins); break;
            case Opcode::IndexGet: flow = op_index_get(*this, ins); break;
            case Opcode::IndexSet: flow = op_index_set(*this, ins); break;
            case Opcode::FieldGet: flow = op_field_get(*this, ins); break;
            case Opcode::FieldSet: flow = op_field_set(*this, ins); break;
            case Opcode::IndexGetInPlace: flow = op_index_get_in_place(*this, ins); break;
            case Opcode::IndexSetInPlace: flow = op_index_set_in_place(*this, ins); break;
            case Opcode::SpreadArray: flow = op_spread_array(*this, ins); break;
            case Opcode::SpreadArgs: flow = op_spread_args(*this, ins); break;
            case Opcode::SpreadDict: flow = op_spread_dict(*this, ins); break;
            case Opcode::MatchPattern: flow = op_match_pattern(*this, ins); break;
            case Opcode::MatchCasePattern: flow = op_match_case_pattern(*this, ins); break;
            case Opcode::BeginCase: flow = op_begin_case(*this, ins); break;
            case Opcode::EndCase: flow = op_end_case(*this, ins); break;
            case Opcode::MakeOk: flow = op_make_ok(*this, ins); break;
            case Opcode::MakeErr: flow = op_make_err(*this, ins); break;
            case Opcode::MakeSome: flow = op_make_some(*this, ins); break;
            case Opcode::MakeNone: flow = op_make_none(*this, ins); break;
            case Opcode::TryUnwrap: flow = op_try_unwrap(*this, ins); break;
            case Opcode::MakeStruct: flow = op_make_struct(*this, ins); break;
            case Opcode::PushScope: flow = op_push_scope(*this, ins); break;
            case Opcode::PopScope: flow = op_pop_scope(*this, ins); break;
            case Opcode::MakeIterator: flow = op_make_iterator(*this, ins); break;
            case Opcode::IteratorNext: flow = op_iterator_next(*this, ins); break;
            case Opcode::IteratorHasNext: flow = op_iterator_has_next(*this, ins); break;
            case Opcode::Yield: flow = op_yield(*this, ins); break;
            case Opcode::ResumeGenerator: flow = op_resume_generator(*this, ins); break;
            case Opcode::MakeGenerator: flow = op_make_generator(*this, ins); break;
            case Opcode::SpawnDetached: flow = op_spawn_detached(*this, ins); break;
            case Opcode::Await: flow = op_await(*this, ins); break;
            case Opcode::MakePromise: flow = op_make_promise(*this, ins); break;
            case Opcode::MarkAsync: flow = op_mark_async(*this, ins); break;
            case Opcode::BeginTry: flow = op_begin_try(*this, ins); break;
            case Opcode::EndTry: flow = op_end_try(*this, ins); break;
            case Opcode::Throw: flow = op_throw(*this, ins); break;
            case Opcode::BeginCatch: flow = op_begin_catch(*this, ins); break;
            case Opcode::EndCatch: flow = op_end_catch(*this, ins); break;
            case Opcode::CallNative: flow = op_call_native(*this, ins); break;
            case Opcode::CaptureUpvalue: flow = op_capture_upvalue(*this, ins); break;
            case Opcode::LoadUpvalue: flow = op_load_upvalue(*this, ins); break;
            case Opcode::StoreUpvalue: flow = op_store_upvalue(*this, ins); break;
            case Opcode::CloseUpvalues: flow = op_close_upvalues(*this, ins); break;
            case Opcode::MakeChannel: flow = op_make_channel(*this, ins); break;
            case Opcode::ChannelSend: flow = op_channel_send(*this, ins); break;
            case Opcode::ChannelRecv: flow = op_channel_recv(*this, ins); break;
            case Opcode::DebugStack: flow = op_debug_stack(*this, ins); break;
            case Opcode::DebugPrint: flow = op_debug_print(*this, ins); break;
            case Opcode::Nop: flow = op_nop(*this, ins); break;
            default: flow = end_with("Unknown instruction"); break;
        }
        if (flow != Flow::Next) return flow;
    }
}

}  // namespace zorv
