// Calls of a module's code made from parallel map jobs, one at a time. A
// module's function works on a copy of the module's globals and writes the
// copy back when it returns, so two such calls at once would each write
// back over the other's changes; held around the call, the lock makes each
// write land. Code on the program's own thread takes no lock.
#pragma once

#include <mutex>

namespace zorv {

// Marks the running thread as a parallel map job's for its lifetime.
class ParallelJobMark {
public:
    ParallelJobMark() noexcept;
    ~ParallelJobMark();
    ParallelJobMark(const ParallelJobMark&) = delete;
    ParallelJobMark& operator=(const ParallelJobMark&) = delete;

private:
    bool outer_;
};

// The lock a call of module code holds on a job's thread; an empty one
// anywhere else. Nested calls on one thread take it again.
std::unique_lock<std::recursive_mutex> lock_module_call();

}  // namespace zorv
