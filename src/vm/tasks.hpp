#pragma once
// Async bytecode functions: a call starts a task and gives its promise.
#include <optional>
#include <string>
#include <vector>

#include "vm/vm.hpp"

namespace zorv {

// Starts a task that runs `callee` with the bound arguments against a fork
// of the VM's globals and pushes the task's promise; the task-creation
// message on failure.
std::optional<std::string> start_async_call(Vm& vm, Value callee, std::vector<Value> args);

// Bytecode tasks run on a VM of their own once this has run; every path
// that can hand a BytecodeFunction to a task calls it first.
void install_bytecode_task_runner();

}  // namespace zorv
