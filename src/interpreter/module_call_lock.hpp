// Calls of a module's code made from parallel map jobs, one at a time. A
// module's function works on a copy of the module's globals and writes the
// copy back when it returns, so two such calls at once would each write
// back over the other's changes; held around the call, the lock makes each
// write land. Code on the program's own thread takes no lock.
#pragma once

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

// Held by a call of module code on a job's thread for its lifetime; takes
// nothing anywhere else. Nested calls on one thread take it again.
class ModuleCallLock {
public:
    ModuleCallLock() noexcept = default;
    ModuleCallLock(ModuleCallLock&& other) noexcept;
    ModuleCallLock& operator=(ModuleCallLock&& other) noexcept;
    ~ModuleCallLock();

private:
    explicit ModuleCallLock(bool held) noexcept : held_(held) {}
    friend ModuleCallLock lock_module_call();
    bool held_ = false;
};

ModuleCallLock lock_module_call();

// Lets go of this thread's module-call lock while it waits for other work
// (the blocking bridge), which may itself call module code on other job
// threads, and takes it again after.
class ModuleCallPause {
public:
    ModuleCallPause() noexcept;
    ~ModuleCallPause();
    ModuleCallPause(const ModuleCallPause&) = delete;
    ModuleCallPause& operator=(const ModuleCallPause&) = delete;

private:
    int depth_;
};

}  // namespace zorv
