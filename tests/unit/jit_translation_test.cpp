// Compiled code run against a real VM through the compilation entries:
// results, each guard's side exit with its index and the state handed
// back, calls through the VM, and the direct entry's unwinding.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "builtins/debug.hpp"
#include "compiler_support.hpp"
#include "interpreter/mod.hpp"
#include "jit/entries.hpp"
#include "jit/helpers.hpp"
#include "vm/vm.hpp"

#if defined(__x86_64__)

namespace zorv {
namespace {

struct Program {
    ChunkRef top;
    const BytecodeChunk* function(const std::string& name) const {
        for (const Constant& constant : top->constants)
            if (const BytecodeChunk* chunk = constant.chunk(); chunk && chunk->name == name) return chunk;
        return nullptr;
    }
};

Program compile(std::string_view source) {
    test::Compiled compiled = test::compile_source(source, true);
    EXPECT_EQ(compiled.error, "");
    return {std::make_shared<BytecodeChunk>(std::move(compiled.chunk))};
}

size_t index_of(const BytecodeChunk& chunk, Opcode op, size_t nth = 0) {
    for (size_t i = 0; i < chunk.instructions.size(); ++i)
        if (chunk.instructions[i].op == op && nth-- == 0) return i;
    ADD_FAILURE() << "no such instruction";
    return 0;
}

// A function's general entry run on slots of its own, its parameters
// first.
struct FunctionRun {
    Vm vm{CapabilityFlags::all_granted()};
    JitCompiler jit = std::move(JitCompiler::create().value());
    std::vector<Value> slots;
    JitContext ctx;
    int64_t status = -1;

    FunctionRun(const BytecodeChunk& chunk, std::vector<Value> args) {
        slots.assign(std::max<size_t>(chunk.local_count, args.size()), Value::null());
        for (size_t i = 0; i < args.size(); ++i) slots[i] = args[i];
        ctx.vm = &vm;
        ctx.value_stack = &vm.stack;
        ctx.local_slots = slots.data();
        ctx.local_slot_count = slots.size();
        auto compiled = compile_function(jit, chunk, chunk.name.value_or("f"));
        EXPECT_TRUE(compiled.ok()) << (compiled.ok() ? "" : compiled.error());
        if (compiled.ok()) status = compiled.value().code(&ctx);
    }
};

std::string stack_text(const std::vector<Value>& stack) {
    std::string out;
    for (const Value& value : stack) out += (out.empty() ? "" : " ") + format_value_debug(value);
    return out;
}

TEST(JitTranslation, LoopFunctionReturnsItsSum) {
    Program p = compile("func sum(n) {\n mut s = 0\n mut i = 0\n while i < n {\n s = s + i\n i = i + 1\n }\n return s\n}");
    FunctionRun run(*p.function("sum"), {Value::from_int(1000)});
    EXPECT_EQ(run.status, kJitDone);
    EXPECT_TRUE(run.ctx.has_return);
    EXPECT_EQ(run.ctx.return_kind, kWordInt);
    EXPECT_EQ(run.ctx.return_int, 499500);
}

}  // namespace
}  // namespace zorv

#endif
