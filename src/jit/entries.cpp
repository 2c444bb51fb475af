// Placeholders until the translation lands: nothing compiles, so every
// tier leaves its work to the bytecode.
#include "jit/entries.hpp"

namespace zorv {

Result<JitEntry, std::string> compile_script(JitCompiler&, const BytecodeChunk&) {
    return fail(std::string("the translation is not available"));
}
Result<JitCompiledFunction, std::string> compile_function(JitCompiler&, const BytecodeChunk&, const std::string& name) {
    return fail("Function '" + name + "' contains unsupported opcodes");
}
Result<JitEntry, std::string> compile_loop_region(JitCompiler&, const BytecodeChunk&, uint64_t,
                                                  const std::optional<std::set<uint64_t>>&, bool, uint64_t) {
    return fail(std::string("the translation is not available"));
}

}  // namespace zorv
