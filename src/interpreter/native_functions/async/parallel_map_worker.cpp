// The worker of the compiled and async mappers: it starts element jobs as
// earlier ones finish, so at most `limit` run at once, and it never blocks
// the runtime thread it starts on (completions drive it from the jobs'
// threads).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/native_functions/async/parallel_map.hpp"

namespace zorv {

namespace {

struct MapWorker {
    MapWorkerStart start;
    size_t count = 0;
    std::vector<Value> results;
    std::mutex mutex;          // guards everything below and `results`
    size_t next = 0;
    size_t in_flight = 0;
    bool pumping = false;      // one thread starts jobs at a time
    bool finished = false;     // the outcome was sent: start nothing more
    PromiseSender sender;
};

using WorkerRef = std::shared_ptr<MapWorker>;

Value element_at(MapWorker& worker, size_t index) {
    if (!worker.start.elements.empty()) return std::move(worker.start.elements[index]);
    const std::vector<Value>& items = worker.start.shared_array.items();
    return index < items.size() ? items[index].clone() : Value();
}

std::string mapper_error_text(const Value& value) {
    if (value.is(ValueTag::ErrorObject)) return value.payload<ErrorObjectPayload>().message;
    return value.text();
}

// Takes the sender for one last outcome; the caller sends it unlocked.
std::optional<PromiseSender> finish(MapWorker& worker) {
    worker.finished = true;
    return std::move(worker.sender);
}

void pump(const WorkerRef& worker);

// Records one job's outcome; the first failure ends the map, later
// outcomes are dropped.
void on_job_settled(const WorkerRef& worker, const Result<MapJobOutcome, std::string>& settled) {
    std::optional<PromiseSender> last;
    PromiseOutcome outcome;
    {
        std::lock_guard lock(worker->mutex);
        worker->in_flight -= 1;
        if (worker->finished) return;
        if (!settled) {
            outcome = PromiseOutcome::rejected(std::string(worker->start.job_failure_prefix) + settled.error());
            last = finish(*worker);
        } else if (!settled->result) {
            outcome = PromiseOutcome::rejected("parallel_map mapper " + std::to_string(settled->index) +
                                               " failed: " + settled->result.error());
            last = finish(*worker);
        } else if (settled->result->is(ValueTag::Error) || settled->result->is(ValueTag::ErrorObject)) {
            outcome = PromiseOutcome::rejected("parallel_map mapper " + std::to_string(settled->index) +
                                               " failed: " + mapper_error_text(*settled->result));
            last = finish(*worker);
        } else {
            worker->results[settled->index] = *settled->result;
        }
    }
    if (last) {
        last->send(std::move(outcome));
        return;
    }
    pump(worker);
}

// Starts jobs while there is room; a completion that arrives meanwhile
// finds the pumper active and leaves the starting to it.
void pump(const WorkerRef& worker) {
    std::unique_lock lock(worker->mutex);
    if (worker->pumping) return;
    worker->pumping = true;
    ParallelMapJobContext context{worker->start.mapper, worker->start.environment, worker->start.capabilities};
    while (!worker->finished && worker->in_flight < worker->start.limit && worker->next < worker->count) {
        size_t index = worker->next++;
        worker->in_flight += 1;
        Value element = element_at(*worker, index);
        lock.unlock();
        MapJobHandle job = worker->start.spawn(context, index, std::move(element));
        job.on_settled([worker](const Result<MapJobOutcome, std::string>& settled) { on_job_settled(worker, settled); });
        lock.lock();
    }
    worker->pumping = false;
    if (worker->finished || worker->in_flight > 0 || worker->next < worker->count) return;
    std::optional<PromiseSender> last = finish(*worker);
    Value array = value_array(std::move(worker->results));
    lock.unlock();
    last->send(PromiseOutcome::resolved(std::move(array)));
}

}  // namespace

void run_parallel_map_worker(MapWorkerStart start, PromiseSender sender) {
    auto worker = std::make_shared<MapWorker>();
    worker->count = start.elements.empty() && start.shared_array.is(ValueTag::Array) ? start.shared_array.items().size()
                                                                                       : start.elements.size();
    if (start.limit == 0) start.limit = 1;
    worker->start = std::move(start);
    worker->results.assign(worker->count, Value());
    worker->sender = std::move(sender);
    pump(worker);
}

}  // namespace zorv
