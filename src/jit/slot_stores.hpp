#pragma once
// The store that ends a literal built into a frame slot by a helper.
#include <cstdint>

#include "vm/vm.hpp"

namespace zorv {

// The value the VM just pushed, stored as DefineLocal and Pop store it.
inline int64_t jit_pushed_into_slot(Vm& vm, int64_t to) {
    vm.locals[to] = std::move(vm.stack.back());
    vm.stack.pop_back();
    vm.locals_init[to] = 1;
    return 1;
}

}  // namespace zorv
