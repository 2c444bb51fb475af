// Tasks, promises and channels: not yet supported by the VM.
#include <string>

#include "vm/handlers.hpp"

namespace zorv {

namespace {

Flow not_yet_supported(Vm& vm, const Instruction& ins) {
    return vm.end_with(std::string("VM instruction not yet supported: ") + opcode_name(ins.op));
}

}  // namespace

Flow op_spawn_detached(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_await(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_make_promise(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_make_channel(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_channel_send(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_channel_recv(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }

}  // namespace zorv
