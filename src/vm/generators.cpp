// Generators: not yet supported by the VM.
#include <string>

#include "vm/handlers.hpp"

namespace zorv {

namespace {

Flow not_yet_supported(Vm& vm, const Instruction& ins) {
    return vm.end_with(std::string("VM instruction not yet supported: ") + opcode_name(ins.op));
}

}  // namespace

Flow op_yield(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_resume_generator(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }
Flow op_make_generator(Vm& vm, const Instruction& ins) { return not_yet_supported(vm, ins); }

}  // namespace zorv
