// Element jobs of the compiled and async mappers: each maps one element in
// a fresh VM or interpreter of its own, on a blocking-pool thread, with the
// caller's grants and a copy of the caller's environment.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "bytecode/chunk.hpp"
#include "bytecode/compiled_function.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/module_call_lock.hpp"
#include "interpreter/native_functions/async/natives.hpp"
#include "interpreter/native_functions/async/parallel_map.hpp"
#include "module/module_loader.hpp"
#include "vm/suspension.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

constexpr const char* kMapperName = "__zorv_parallel_mapper";
constexpr const char* kArgumentName = "__zorv_parallel_argument";
constexpr const char* kResultName = "__zorv_parallel_result";
constexpr std::chrono::seconds kMapperSchedulerDeadline{600};

// result = await mapper(argument): an async compiled mapper's promise is
// awaited inside the job. The chunk is immutable, so every job shares it.
ChunkRef mapper_chunk() {
    static const ChunkRef chunk = [] {
        auto built = std::make_shared<BytecodeChunk>();
        built->emit(Instruction(Opcode::LoadGlobal, built->intern_name(kArgumentName)));
        built->emit(Instruction(Opcode::LoadGlobal, built->intern_name(kMapperName)));
        built->emit(Instruction(Opcode::Call, 1));
        built->emit(Instruction(Opcode::Await));
        built->emit(Instruction(Opcode::StoreGlobal, built->intern_name(kResultName)));
        built->emit(Instruction(Opcode::ReturnNone));
        return ChunkRef(std::move(built));
    }();
    return chunk;
}

// An async mapper's body runs in the job's own VM: a language task per
// element would only add a hop, and the tasks' live limit would refuse
// maps wider than it.
bool is_async_bytecode(const Value& mapper) {
    const auto& fn = static_cast<const BytecodeFunction&>(mapper.payload<CompiledFunction>());
    return fn.chunk->is_async;
}

MapJobOutcome job_failed(const ParallelMapJob& job, std::string message) {
    return MapJobOutcome{job.index, fail(std::move(message))};
}

// The mapper's globals stay in the job's copy: the caller and the other
// elements never see its assignments.
MapJobOutcome run_bytecode_mapper_job(ParallelMapJob& job) {
    ParallelJobMark mark;
    const bool run_in_place = is_async_bytecode(job.mapper);
    job.environment.push_scope();
    job.environment.define(kMapperName, std::move(job.mapper), BindingKind::Mutable);
    job.environment.define(kArgumentName, std::move(job.element), BindingKind::Mutable);
    job.environment.define(kResultName, Value(), BindingKind::Mutable);
    auto globals = std::make_shared<SharedEnvironment>();
    globals->environment = std::move(job.environment);

    Vm vm(job.capabilities, Environment());  // its interpreter takes the globals below
    ensure_module_loader(vm.interp)->set_capabilities(job.capabilities);
    vm.globals = globals;
    vm.interp.attach_shared_globals(globals);
    vm.run_next_async_call_in_place = run_in_place;
    ResumableOutcome run = vm.execute_resumable(mapper_chunk());
    if (run.kind == ResumableOutcome::Kind::Failed) return job_failed(job, std::move(run.message));
    if (run.kind == ResumableOutcome::Kind::Suspended) {
        Status<std::string> driven = vm.drive_scheduler(kMapperSchedulerDeadline);
        if (!driven) return job_failed(job, std::move(driven).error());
    }
    std::lock_guard lock(globals->mutex);
    std::optional<Value> result = globals->environment.get(kResultName);
    if (!result) return job_failed(job, "parallel_map bytecode mapper did not publish a result");
    return MapJobOutcome{job.index, std::move(*result)};
}

// The body of the async function runs here directly: calling the function
// would start a language task instead.
MapJobOutcome run_async_mapper_job(ParallelMapJob& job) {
    ParallelJobMark mark;
    const FunctionObject& fn = job.mapper.payload<FunctionObject>();
    Environment start;
    if (fn.closure) {
        auto& cell = static_cast<EnvironmentCell&>(*fn.closure);
        std::lock_guard lock(cell.mutex);
        start = cell.environment.clone();
    } else {
        start = std::move(job.environment);
    }
    Interpreter in(job.capabilities, std::move(start));
    in.module_loader = ModuleLoader::from_env();
    in.module_loader->set_capabilities(job.capabilities);
    in.environment.push_scope();
    if (fn.params.size() != 1) {
        return job_failed(job, "parallel_map async mapper expects 1 parameter, got " + std::to_string(fn.params.size()));
    }
    in.environment.define(fn.params[0], std::move(job.element), BindingKind::Mutable);
    SharedFunctionBody body = fn.body.get();
    in.run_program(body->statements);
    Value result;
    if (in.pending) result = in.pending->is(ValueTag::Return) ? in.pending->inner() : *in.pending;
    return MapJobOutcome{job.index, std::move(result)};
}

}  // namespace

MapJobHandle spawn_parallel_map_task(const ParallelMapJobContext& context, size_t index, Value element) {
    return spawn_parallel_map_job(context, index, std::move(element), run_bytecode_mapper_job);
}

MapJobHandle spawn_parallel_map_async_task(const ParallelMapJobContext& context, size_t index, Value element) {
    return spawn_parallel_map_job(context, index, std::move(element), run_async_mapper_job);
}

NativeOutcome spawn_parallel_map_bytecode(NativeContext& context, const Value& mapper, const Value& array,
                                          int64_t limit) {
    if (!mapper.is(ValueTag::BytecodeFunction)) return native_not_handled();
    MapWorkerStart start;
    start.elements.reserve(array.items().size());
    for (const Value& item : array.items()) start.elements.push_back(item.clone());
    start.mapper = mapper.clone();
    start.environment = caller_environment_copy(context);
    start.capabilities = context.capabilities;
    start.limit = static_cast<uint64_t>(std::max<int64_t>(limit, 1));
    start.spawn = spawn_parallel_map_task;
    start.job_failure_prefix = "parallel_map bytecode worker failed: ";
    auto shared_start = std::make_shared<MapWorkerStart>(std::move(start));
    return start_and_return([shared_start](PromiseSender sender) {
        run_parallel_map_worker(std::move(*shared_start), std::move(sender));
    });
}

}  // namespace zorv
