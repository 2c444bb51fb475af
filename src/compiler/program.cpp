// Program compilation: hoisted function declarations, the rest in source
// order, and the optimizer when the top level leaves it safe.
#include "compiler/compiler.hpp"
#include "optimizer/optimizer.hpp"

namespace zorv {

namespace {

bool is_function_declaration(const Stmt& stmt) {
    if (stmt.is<st::FuncDef>()) return true;
    const auto* exported = stmt.get_if<st::Export>();
    return exported && exported->stmt->is<st::FuncDef>();
}

// Case patterns travel as source text the optimizer cannot see through.
bool has_match_cases(const BytecodeChunk& chunk) {
    for (const Instruction& ins : chunk.instructions) {
        if (ins.op == Opcode::MatchCasePattern || ins.op == Opcode::BeginCase || ins.op == Opcode::EndCase) {
            return true;
        }
    }
    return false;
}

}  // namespace

Result<BytecodeChunk, std::string> Compiler::compile_program(const StmtList& program) {
    // Functions are defined before other top-level code runs, so that code
    // may call a function declared further down.
    for (const Stmt& stmt : program) {
        if (!is_function_declaration(stmt)) continue;
        auto status = compile_statement(stmt);
        if (!status) return fail(std::move(status).error());
    }
    // A program whose slots something could tell from scopes is compiled
    // again without them, errors included.
    auto by_name = [&]() {
        Compiler again;
        again.optimize_ = optimize_;
        again.script_slots_ = false;
        return again.compile_program(program);
    };
    for (const Stmt& stmt : program) {
        if (is_function_declaration(stmt)) continue;
        auto status = opens_slot_region(stmt) ? compile_slot_region(stmt) : compile_statement(stmt);
        if (!status && !slotted_names_.empty()) return by_name();
        if (!status) return fail(std::move(status).error());
    }
    emit(Opcode::ReturnNone);
    chunk_.local_count = next_local_slot_;
    if (slots_seen_by_text(chunk_, program)) return by_name();
    BytecodeChunk result = std::move(chunk_);
    chunk_ = BytecodeChunk{};
    name_indexes_.clear();
    constant_index_ = ConstantIndex();
    bool optimizable = !uses_short_circuit_ && !uses_exceptions_ && !uses_method_calls_ && !has_match_cases(result);
    if (optimize_ && optimizable) optimize_chunk(result);
    return result;
}

}  // namespace zorv
