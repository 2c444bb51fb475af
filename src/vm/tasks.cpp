// Tasks, promises and channels in the VM: SpawnDetached, Await,
// MakePromise, the refused channel instructions, and calls of async
// bytecode functions.
#include <string>

#include "vm/handlers.hpp"
#include "vm/suspension.hpp"
#include "vm/suspension_signal.hpp"

namespace zorv {

namespace {

// Saves the execution so that the Await runs again when a round resumes
// it, and ends the run with the signal.
Flow suspend_at_await(Vm& vm, Value promise) {
    vm.stack.push_back(std::move(promise));
    if (vm.ip > 0) vm.ip -= 1;
    uint64_t id;
    if (vm.pending_suspension) {
        id = *vm.pending_suspension;
        vm.park_context(id);
    } else {
        id = vm.suspend_current_context();
    }
    return vm.end_with(suspension_signal(id));
}

}  // namespace

Flow op_spawn_detached(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.end_with("Stack underflow in SpawnDetached");
    return vm.end_with("VM instruction not yet supported: SpawnDetached");
}

Flow op_await(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.end_with("Stack underflow in Await");
    if (!vm.stack.back().is(ValueTag::Promise)) return Flow::Next;
    Value promise = std::move(vm.stack.back());
    vm.stack.pop_back();
    if (vm.suspend_allowed && !vm.nested_run) return suspend_at_await(vm, std::move(promise));
    return vm.end_with("VM instruction not yet supported: Await");
}

Flow op_make_promise(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.end_with("Stack underflow in MakePromise");
    return vm.end_with("VM instruction not yet supported: MakePromise");
}

namespace {

Flow channels_refused(Vm& vm) { return vm.end_with("Channel operations not yet implemented in VM"); }

}  // namespace

Flow op_make_channel(Vm& vm, const Instruction&) { return channels_refused(vm); }
Flow op_channel_send(Vm& vm, const Instruction&) { return channels_refused(vm); }
Flow op_channel_recv(Vm& vm, const Instruction&) { return channels_refused(vm); }

}  // namespace zorv
