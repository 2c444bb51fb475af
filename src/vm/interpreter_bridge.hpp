#pragma once
// Calls between the two runtimes. Values made by bytecode are rewritten
// into the forms the tree walker knows before they reach it.
#include <memory>
#include <vector>

namespace zorv {

struct Interpreter;
struct Vm;
class Value;

// Every dictionary form inside the value becomes a text-keyed Dict, and
// every array and struct a fresh copy; other kinds pass unchanged.
Value vm_value_to_interpreter_value(Value value);

// The interpreter calling a BytecodeFunction value: on the VM whose native
// or interpreter call is running on this thread for that interpreter, else
// on a VM made for the one call. Nested crossings are bounded; a failure is
// an Error value.
Value call_bytecode_from_interpreter(Interpreter& interpreter, const Value& callee, const std::vector<Value>& args);

struct SharedEnvironment;

// The globals of the VM whose embedded interpreter state `interpreter` is,
// while that VM's native call runs on this thread; null otherwise.
std::shared_ptr<SharedEnvironment> host_vm_globals(const Interpreter& interpreter);

// While alive, bytecode functions that `vm`'s embedded interpreter calls run
// on `vm` itself instead of a VM of their own.
class VmHostScope {
public:
    explicit VmHostScope(Vm& vm) noexcept;
    ~VmHostScope();
    VmHostScope(const VmHostScope&) = delete;
    VmHostScope& operator=(const VmHostScope&) = delete;

private:
    Vm* previous_;
};

}  // namespace zorv
