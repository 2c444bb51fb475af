// Collection literals and spreads: not yet supported by the VM.
#include <string>

#include "vm/handlers.hpp"

namespace zorv {

namespace {

Flow not_yet_supported(Vm& vm, const Instruction& ins) {
    return vm.end_with(std::string("VM instruction not yet supported: ") + opcode_name(ins.op));
}

}  // namespace

Flow op_make_array(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_make_array_from_marker(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_push_array_marker(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_make_dict(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_make_dict_from_marker(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_make_dict_with_keys(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_spread_array(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_spread_args(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_spread_dict(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }

}  // namespace zorv
