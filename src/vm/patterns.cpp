// Patterns, options, results and structs: not yet supported by the VM.
#include <string>

#include "vm/handlers.hpp"

namespace zorv {

namespace {

Flow not_yet_supported(Vm& vm, const Instruction& ins) {
    return vm.end_with(std::string("VM instruction not yet supported: ") + opcode_name(ins.op));
}

}  // namespace

Flow op_match_pattern(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_match_case_pattern(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_make_ok(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_make_err(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_make_some(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_make_none(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_try_unwrap(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_make_struct(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }

}  // namespace zorv
