#pragma once
// Shared by the VM suites: a script compiled and run on a VM that keeps
// the globals of earlier runs.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "compiler_support.hpp"
#include "vm/vm.hpp"

namespace zorv::test {

inline void run_on_vm(Vm& vm, std::string_view source) {
    Compiled compiled = compile_source(source);
    ASSERT_EQ(compiled.error, "") << source;
    ChunkRef chunk = std::make_shared<BytecodeChunk>(std::move(compiled.chunk));
    VmResult result = vm.execute(chunk);
    ASSERT_TRUE(result) << source << ": " << (result ? "" : result.error());
}

}  // namespace zorv::test
