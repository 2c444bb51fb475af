#pragma once
// Shared by the compiler suites: compile a source and render code compactly
// as the instructions' debug forms joined by blanks.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "compiler/compiler.hpp"
#include "parse_support.hpp"

namespace zorv::test {

struct Compiled {
    BytecodeChunk chunk;
    std::string error;
};

inline Compiled compile_source(std::string_view source, bool optimize = false) {
    ParsedProgram parsed = parse_source(source);
    EXPECT_TRUE(parsed.errors.empty()) << source;
    Compiler compiler;
    compiler.set_optimize(optimize);
    auto result = compiler.compile_program(parsed.statements);
    if (!result) return {BytecodeChunk{}, result.error()};
    return {std::move(result).value(), ""};
}

inline std::string code_text(const BytecodeChunk& chunk) {
    std::string out;
    for (const Instruction& ins : chunk.instructions) {
        if (!out.empty()) out += ' ';
        out += instruction_debug(chunk, ins);
    }
    return out;
}

// The code of a script, or its compile error.
inline std::string script_code(std::string_view source, bool optimize = false) {
    Compiled c = compile_source(source, optimize);
    return c.error.empty() ? code_text(c.chunk) : "error: " + c.error;
}

// The first function constant of a chunk.
inline const BytecodeChunk* first_function(const BytecodeChunk& chunk) {
    for (const Constant& c : chunk.constants) {
        if (const BytecodeChunk* nested = c.chunk()) return nested;
    }
    return nullptr;
}

// The code of the first function declared in the source.
inline std::string function_code(std::string_view source) {
    Compiled c = compile_source(source);
    if (!c.error.empty()) return "error: " + c.error;
    const BytecodeChunk* f = first_function(c.chunk);
    return f ? code_text(*f) : "no function";
}

}  // namespace zorv::test
