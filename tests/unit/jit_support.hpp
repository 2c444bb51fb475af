#pragma once
// Shared by the code generator's suites: a module for the host.
#include <gtest/gtest.h>

#include <utility>

#include "jit/codegen.hpp"

namespace zorv::test {

inline JitModule host_jit_module(const CodegenSettings& settings = {}) {
    auto host = host_isa_builder();
    EXPECT_TRUE(host.ok());
    auto isa = build_isa(*host, settings);
    EXPECT_TRUE(isa.ok());
    return JitModule(std::move(*isa));
}

}  // namespace zorv::test
