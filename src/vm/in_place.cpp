// In-place superinstructions: not yet supported by the VM.
#include <string>

#include "vm/handlers.hpp"

namespace zorv {

namespace {

Flow not_yet_supported(Vm& vm, const Instruction& ins) {
    return vm.end_with(std::string("VM instruction not yet supported: ") + opcode_name(ins.op));
}

}  // namespace

Flow op_add_in_place(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_append_const_string_in_place(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_append_const_char_in_place(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_append_const_char_until_local_in_place(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_sum_int_map_until_local_in_place(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_fill_int_map_with_double_until_local_in_place(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }

}  // namespace zorv
