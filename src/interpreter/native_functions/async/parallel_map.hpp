#pragma once
// The ways a parallel map runs, shared by the files of the parallel_map
// group: the data-parallel path of a few natives, the compiled and async
// mappers with their element jobs, and the worker that feeds those jobs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/capabilities.hpp"
#include "interpreter/environment.hpp"
#include "interpreter/native_functions/mod.hpp"
#include "interpreter/native_functions/shared_state.hpp"
#include "interpreter/promises.hpp"

namespace zorv {

// len, upper/to_upper and lower/to_lower over the array on a pool of at
// most `pool_size` threads; declines every other name. The caller waits:
// the answer is an already-resolved promise or an error.
NativeOutcome parallel_map_native_fast_path(std::string_view name, const Value& array, int64_t pool_size);
// The pool's thread count for a limit: no more than the CPUs, at least 1.
int fast_path_concurrency(int64_t limit, int cpus);

// A BytecodeFunction mapper: one fresh VM per element; declines every
// other kind of mapper.
NativeOutcome spawn_parallel_map_bytecode(NativeContext& context, const Value& mapper, const Value& array,
                                          int64_t limit);

// Element jobs on the blocking pool of the calling thread's runtime: the
// compiled mapper's and the async mapper's.
MapJobHandle spawn_parallel_map_task(const ParallelMapJobContext& context, size_t index, Value element);
MapJobHandle spawn_parallel_map_async_task(const ParallelMapJobContext& context, size_t index, Value element);

using MapJobSpawner = MapJobHandle (*)(const ParallelMapJobContext& context, size_t index, Value element);

// What the worker of the compiled or async mapper starts from.
struct MapWorkerStart {
    // The compiled mapper's snapshot of the elements, or empty to read
    // `shared_array` (the async mapper copies each element as its job starts).
    std::vector<Value> elements;
    Value shared_array;
    Value mapper;
    Environment environment;
    CapabilityFlags capabilities;
    uint64_t limit = 1;
    MapJobSpawner spawn = nullptr;
    // "parallel_map bytecode worker failed: " or "parallel_map async worker failed: ".
    std::string_view job_failure_prefix;
};

// Keeps at most `limit` jobs in flight, fills the slots by index and sends
// the array, or the first failure in completion order. Never blocks.
void run_parallel_map_worker(MapWorkerStart start, PromiseSender sender);

}  // namespace zorv
