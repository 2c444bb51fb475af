#include "jit/native_calls.hpp"

#include "builtins/registry.hpp"
#include "type_checker/builtin_signatures.hpp"
#include "interpreter/native_functions/native_route.hpp"
#include "jit/inline_builtins.hpp"
#include "vm/handlers.hpp"

namespace zorv {

namespace {

// Builtins that may run bytecode or load modules: a call of one could
// rebind names under the compiled code's checks.
bool reenters_vm(const std::string& name) {
    return name.starts_with("__") || is_vm_import_name(name) || is_callback_native_name(name);
}

}  // namespace

bool jit_native_call_site(const BytecodeChunk& chunk, size_t index, const JitCalleeLookup& lookup) {
    const auto& code = chunk.instructions;
    if (index == 0 || index >= code.size() || code[index].op != Opcode::Call) return false;
    if (code[index].a > kJitNativeArgs || jit_inlines_call(chunk, index)) return false;
    const Instruction& load = code[index - 1];
    if ((load.op != Opcode::LoadVar && load.op != Opcode::LoadGlobal) || load.a >= chunk.names.size()) return false;
    const std::string& name = chunk.names[load.a]->text;
    // Every name has a route: only a builtin's counts.
    if (inline_builtin_name(name) || reenters_vm(name) || !is_builtin_function_name(name)) return false;
    if (!resolve_native_route(name)) return false;
    return !lookup || !lookup(name);
}

bool jit_builtin_gives_value(const std::string& name) {
    // The checker's table, built once: the declared results do not change.
    static const SignatureTable* table = [] {
        auto* made = new SignatureTable;
        VariableTypeTable variables;
        register_builtin_signatures(*made, variables);
        return made;
    }();
    auto found = table->find(name);
    if (found == table->end() || !found->second.return_type) return false;
    switch (found->second.return_type->kind) {
        case Type::Kind::String: case Type::Kind::Array: case Type::Kind::Dict: case Type::Kind::Struct: return true;
        default: return false;
    }
}

}  // namespace zorv
