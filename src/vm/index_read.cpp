// Index and field reads: not yet supported by the VM.
#include <string>

#include "vm/handlers.hpp"

namespace zorv {

namespace {

Flow not_yet_supported(Vm& vm, const Instruction& ins) {
    return vm.end_with(std::string("VM instruction not yet supported: ") + opcode_name(ins.op));
}

}  // namespace

Flow op_index_get(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_field_get(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_index_get_in_place(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }

}  // namespace zorv
