// What scripts cannot see of a call's return: that every reference the
// frame held (its slots, its function value) is given back, also when a
// slot held the last reference of an object and others follow it.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "vm/vm.hpp"
#include "vm_support.hpp"

namespace zorv {
namespace {

// The references to a global's value, besides the one this call holds.
uint32_t refs_of(Vm& vm, std::string_view name) {
    std::optional<Value> found = vm.lookup_global(name);
    EXPECT_TRUE(found && found->has_object()) << name;
    return found && found->has_object() ? found->object()->refs.load() - 1 : 0;
}

TEST(VmFrames, ReturnsGiveBackEveryReferenceTheFrameHeld) {
    struct Case {
        const char* calls;  // run ten times over; each must leave `a` and `f` as they were
    };
    const Case cases[] = {
        // A fresh array's last reference in the first slot, the shared one after it.
        {"func lead(t, x) { return 0 }\nlead([i], a)"},
        {"func none_back(t, x) { }\nnone_back([i], a)"},
        // The shared one first, a last reference after it, a scalar last.
        {"func second(x, t, n) { let u = [x, t]\nreturn n }\nsecond(a, [i], i)"},
        // The frame holds its function value too: a closure's cells.
        {"f(i)"},
        {"g(a, [i])"},
    };
    Vm vm(CapabilityFlags::all_granted());
    test::run_on_vm(vm,
        "mut i = 0\nlet a = [1, 2, 3]\nlet k = [4]\nfunc make() { return func(n) { return len(k) + n } }\nlet f = make()\n"
        "func make2() { return func(x, t) { return len(k) + len(x) + len(t) } }\nlet g = make2()");
    uint32_t a_before = refs_of(vm, "a"), f_before = refs_of(vm, "f"), g_before = refs_of(vm, "g");
    for (const Case& c : cases) {
        test::run_on_vm(vm, std::string("i = 0\nwhile i < 10 {\n") + c.calls + "\ni = i + 1\n}");
        EXPECT_EQ(refs_of(vm, "a"), a_before) << c.calls;
        EXPECT_EQ(refs_of(vm, "f"), f_before) << c.calls;
        EXPECT_EQ(refs_of(vm, "g"), g_before) << c.calls;
    }
}

}  // namespace
}  // namespace zorv
