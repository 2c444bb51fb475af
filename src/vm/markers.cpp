// Instructions without effect on the program's state, and the two debug
// aids that write to standard error.
#include <cstdio>
#include <string>

#include "vm/handlers.hpp"

namespace zorv {

Flow op_nop(Vm&, const Instruction&) { return Flow::Next; }
Flow op_begin_case(Vm&, const Instruction&) { return Flow::Next; }
Flow op_end_case(Vm&, const Instruction&) { return Flow::Next; }
Flow op_mark_async(Vm&, const Instruction&) { return Flow::Next; }

Flow op_debug_stack(Vm& vm, const Instruction&) {
    std::string line = "Stack: [";
    for (size_t i = 0; i < vm.stack.size(); ++i) {
        if (i > 0) line += ", ";
        auto status = vm.stack[i].debug_text(line);
        if (!status) return vm.end_with(std::move(status).error());
    }
    line += "]\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return Flow::Next;
}

Flow op_debug_print(Vm& vm, const Instruction& ins) {
    std::string line = "DEBUG: " + vm.chunk->chunk->text(ins) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return Flow::Next;
}

}  // namespace zorv
