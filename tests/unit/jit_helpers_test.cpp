// The runtime helpers: failure results on null contexts, and the cases
// where a helper's answer differs from a plain read or write.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "interpreter/mod.hpp"
#include "jit/helpers.hpp"
#include "jit/name_hash.hpp"
#include "vm/vm.hpp"

namespace zorv {
namespace {

// The helpers take the hash as a signed word, while the fixture's name table is keyed by the hash
// as jit_name_hash returns it.
int64_t hash(const char* name) { return static_cast<int64_t>(jit_name_hash(name)); }

TEST(JitHelpers, NullContextsGiveTheFailureResult) {
    struct Case {
        const char* name;
        std::function<int64_t()> call;
        int64_t expected;
    };
    const char bytes[] = "ab";
    // Texts reach the helpers as an address in a word plus a length. The lambdas copy only that
    // word, so the array must outlive the calls.
    auto text = reinterpret_cast<int64_t>(bytes);
    // Three rows expect 1: jit_push_int, jit_set_return_int and jit_call_function answer with a
    // status, where a nonzero value is the failure. In the other rows the failure answer is 0.
    const Case cases[] = {
        {"jit_load_variable", [] { return jit_load_variable(nullptr, hash("x"), 0); }, 0},
        {"jit_store_variable_from_stack", [] { return jit_store_variable_from_stack(nullptr, hash("x")); }, 0},
        {"jit_load_variable_float", [] { return static_cast<int64_t>(jit_load_variable_float(nullptr, hash("x"))); }, 0},
        {"jit_check_type_int", [] { return jit_check_type_int(nullptr, hash("x")); }, 0},
        {"jit_check_type_float", [] { return jit_check_type_float(nullptr, hash("x")); }, 0},
        {"jit_load_local_slot", [] { return jit_load_local_slot(nullptr, 0); }, 0},
        {"jit_store_local_slot", [] { return jit_store_local_slot(nullptr, 0, 1); }, 0},
        {"jit_stack_pop", [] { return jit_stack_pop(nullptr); }, 0},
        {"jit_push_int", [] { return jit_push_int(nullptr, 1); }, 1},
        {"jit_get_arg", [] { return jit_get_arg(nullptr, 0); }, 0},
        {"jit_set_return_int", [] { return jit_set_return_int(nullptr, 1); }, 1},
        {"jit_get_return_int", [] { return jit_get_return_int(nullptr); }, 0},
        {"jit_call_function", [] { return jit_call_function(nullptr, 0, 0); }, 1},
        {"jit_obj_push_string", [text] { return jit_obj_push_string(nullptr, text, 2); }, 0},
        {"jit_obj_to_vm_stack", [] { return jit_obj_to_vm_stack(nullptr, -1); }, 0},
        {"jit_dict_get", [] { return jit_dict_get(nullptr); }, 0},
        {"jit_dict_set", [] { return jit_dict_set(nullptr); }, 0},
        {"jit_make_dict", [] { return jit_make_dict(nullptr, 0); }, 0},
        {"jit_make_dict_with_keys", [] { return jit_make_dict_with_keys(nullptr, 0, 0); }, 0},
        {"jit_local_slot_dict_get", [] { return jit_local_slot_dict_get(nullptr, 0, 0); }, 0},
        {"jit_local_slot_dict_set", [] { return jit_local_slot_dict_set(nullptr, 0, 0, 0); }, 0},
        {"jit_local_slot_int_dict_get", [] { return jit_local_slot_int_dict_get(nullptr, 0, 0); }, 0},
        {"jit_local_slot_int_dict_set", [] { return jit_local_slot_int_dict_set(nullptr, 0, 0, 0); }, 0},
        {"jit_int_dict_unique_ptr", [] { return jit_int_dict_unique_ptr(nullptr, 0); }, 0},
        {"jit_int_dict_get_ptr", [] { return jit_int_dict_get_ptr(0, 0, nullptr); }, 0},
        {"jit_int_dict_set_ptr", [] { return jit_int_dict_set_ptr(0, 0, 0); }, 0},
        {"jit_dense_int_dict_int_get_ptr", [] { return jit_dense_int_dict_int_get_ptr(0, 0, nullptr); }, 0},
        {"jit_dense_int_dict_int_set_ptr", [] { return jit_dense_int_dict_int_set_ptr(0, 0, 0); }, 0},
        {"jit_dense_int_dict_int_full_get_ptr", [] { return jit_dense_int_dict_int_full_get_ptr(0, 0, nullptr); }, 0},
        {"jit_dense_int_dict_int_full_set_ptr", [] { return jit_dense_int_dict_int_full_set_ptr(0, 0, 0); }, 0},
        {"jit_append_const_string_in_place", [text] { return jit_append_const_string_in_place(nullptr, 0, text, 2); }, 0},
        {"jit_append_const_char_in_place", [] { return jit_append_const_char_in_place(nullptr, 0, 'a'); }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
    // The guarded code's helpers answer 0 (with a side exit where there is
    // a context to carry one).
    const std::string name = "x";
    const Case guarded[] = {
        {"jit_slot_int", [] { return jit_slot_int(nullptr, 0); }, 0},
        {"jit_load_name_int", [&name] { return jit_load_name_int(nullptr, &name, 0); }, 0},
        {"jit_store_name_word", [&name] { return jit_store_name_word(nullptr, &name, 0, 1, kWordInt); }, 0},
        {"jit_load_callee", [&name] { return jit_load_callee(nullptr, &name, 1, 0); }, 0},
        {"jit_call_callee", [] { return jit_call_callee(nullptr, 0, 0, nullptr, 0, 0); }, 0},
        {"jit_index_get_slot", [] { return jit_index_get_slot(nullptr, 0, 1); }, 0},
        {"jit_index_set_slot", [] { return jit_index_set_slot(nullptr, 0, 1, 2, kWordInt); }, 0},
    };
    for (const Case& c : guarded) EXPECT_EQ(c.call(), c.expected) << c.name;
    EXPECT_EQ(jit_names_builtin(nullptr, &name, 0, -1), 0);
    // These return nothing, so getting past them without a crash is the whole check.
    jit_slot_store_int(nullptr, 0, 1);
    jit_slot_store_word(nullptr, 0, 1, kWordFloat);
    jit_push_word(nullptr, 1, kWordBool);
    jit_push_word_below_top(nullptr, 1, kWordInt);
    jit_drop_callees(nullptr, 0);
    JitContext bare;
    // The 0 alone could be a value that was read; the exit code is what marks it as a failure.
    EXPECT_EQ(jit_load_name_int(&bare, &name, 0), 0);
    EXPECT_EQ(bare.exit_code, kJitExitNotWord);
    // The helpers without a result only must not fail.
    jit_store_variable(nullptr, hash("x"), 0, 1);
    jit_store_variable_float(nullptr, hash("x"), 1.5);
    jit_stack_push(nullptr, 1);
    // A context whose pointers are all null is as harmless.
    JitContext empty;
    // Status 2 keeps a context without a stack apart from a missing context, which gave 1.
    EXPECT_EQ(jit_call_function(&empty, 0, 0), 2);
    EXPECT_EQ(jit_push_int(&empty, 1), 2);
    EXPECT_EQ(jit_load_variable(&empty, hash("x"), 0), 0);
    EXPECT_EQ(jit_dict_get(&empty), 0);
    EXPECT_EQ(jit_make_dict(&empty, 0), 0);
    EXPECT_EQ(jit_local_slot_dict_set(&empty, 0, 1, 1), 0);
    EXPECT_EQ(jit_local_slot_int_dict_get(&empty, 0, 1), 0);
    EXPECT_EQ(jit_int_dict_unique_ptr(&empty, 0), 0);
    EXPECT_EQ(jit_append_const_char_in_place(&empty, 0, 'a'), 0);
    EXPECT_EQ(jit_obj_push_string(&empty, text, 2), 0);
    jit_stack_push(&empty, 1);
    jit_store_variable(&empty, hash("x"), 0, 1);
    EXPECT_EQ(empty.exit_code, 0);
}

// A context over a stack, named locals, shared globals and a name table.
struct Fixture {
    // ctx holds plain pointers to these members, so a copied or moved fixture would still point
    // into the old one.
    std::vector<Value> stack;
    NamedList locals;
    SharedEnvironment globals;
    JitNameTable names;
    std::vector<Value> objects;
    JitContext ctx;

    Fixture() {
        // Only these names can be traced back from their hash. A test that needs the text of
        // another, for a message or a new binding, has to add it here.
        for (const char* name : {"n", "s", "f", "u", "g"}) names[jit_name_hash(name)] = name;
        ctx.value_stack = &stack;
        ctx.local_vars = &locals;
        ctx.globals = &globals;
        ctx.var_names = &names;
        ctx.objects = &objects;
    }
    void local(const char* name, Value value) { locals.push_back({make_text(name), std::move(value)}); }
    // Bound as mutable because the store test overwrites a global.
    void global(const char* name, Value value) { globals.environment.define(name, std::move(value), BindingKind::Mutable); }
};

TEST(JitHelpers, VariablesByHash) {
    Fixture f;
    f.local("n", Value::from_int(-1));
    f.local("s", value_string_from_str("text"));
    f.global("s", Value::from_int(7));
    f.local("f", Value::from_int(1));
    f.global("f", Value::from_float(2.5));

    // An Int comes back as the result and the stack stays empty. The text below also yields -1 but
    // is pushed, so only the stack tells the two apart.
    EXPECT_EQ(jit_load_variable(&f.ctx, hash("n"), 0), -1);
    EXPECT_TRUE(f.stack.empty());
    // The local text hides the global 7 of the same name.
    EXPECT_EQ(jit_load_variable(&f.ctx, hash("s"), 0), -1);
    ASSERT_EQ(f.stack.size(), 1u);
    EXPECT_EQ(f.stack.back().text(), "text");
    // The Float load passes over the local Int 1 and finds the global 2.5, whereas the two type
    // checks after it stop at the local.
    EXPECT_EQ(jit_load_variable_float(&f.ctx, hash("f")), 2.5);
    EXPECT_EQ(jit_check_type_int(&f.ctx, hash("f")), 1);  // the local decides
    EXPECT_EQ(jit_check_type_float(&f.ctx, hash("f")), 0);
    // Hash 0 gives 0 without raising an exit, unlike the unbound name below.
    EXPECT_EQ(jit_load_variable(&f.ctx, 0, 0), 0);
    EXPECT_EQ(f.ctx.exit_code, 0);

    // An unbound name is the VM's failure, not a 0.
    EXPECT_EQ(jit_load_variable(&f.ctx, hash("u"), 0), 0);
    EXPECT_EQ(f.ctx.exit_code, kJitExitError);
    // The helper was given only a hash; the name in the message comes from the name table.
    EXPECT_EQ(f.ctx.exit_message, "Undefined variable: u");

    // Stores go to the locals; without them, to the globals.
    jit_store_variable(&f.ctx, hash("u"), 0, 5);
    // "u" had no binding, so the store appended a new local, which is why it is found at the back.
    EXPECT_EQ(f.locals.back().value.as_int(), 5);
    f.global("g", Value::from_int(0));
    // Without locals the store has to find "g" among the globals and change 0 to 9.
    f.ctx.local_vars = nullptr;
    jit_store_variable(&f.ctx, hash("g"), 0, 9);
    EXPECT_EQ(f.globals.environment.get("g")->as_int(), 9);
}

TEST(JitHelpers, SlotsArgumentsAndObjects) {
    Fixture f;
    std::vector<Value> slots = {Value::from_bool(false), Value::null(), Value::from_int(3)};
    // The context keeps the raw data pointer, so the vector must not grow while it is in use.
    f.ctx.local_slots = slots.data();
    f.ctx.local_slot_count = slots.size();
    EXPECT_EQ(jit_store_local_slot(&f.ctx, 0, 5), 1);
    // The slot keeps its Bool type: 5 is stored as true, not as an Int.
    EXPECT_TRUE(slots[0].is(ValueTag::Bool) && slots[0].as_bool());
    // A Null slot refuses the word, reports 0 and stays Null.
    EXPECT_EQ(jit_store_local_slot(&f.ctx, 1, 5), 0);
    EXPECT_TRUE(slots[1].is(ValueTag::Null));
    EXPECT_EQ(jit_load_local_slot(&f.ctx, 2), 3);
    // Index 3 equals the slot count, the first one out of range.
    EXPECT_EQ(jit_load_local_slot(&f.ctx, 3), 0);

    f.ctx.args[3] = 11;
    f.ctx.arg_count = 4;
    EXPECT_EQ(jit_get_arg(&f.ctx, 3), 11);
    EXPECT_EQ(jit_get_arg(&f.ctx, 4), 0);
    // args[3] still holds 11; the count alone decides what may be read, so the result becomes 0.
    f.ctx.arg_count = 3;
    EXPECT_EQ(jit_get_arg(&f.ctx, 3), 0);

    // The array has no terminating zero, so the helper must go by the length it is given.
    const char bytes[] = {'a', '\xff'};
    // Handles are negative: the object at index i has handle -(i + 1), so index 0 gives -1 and
    // index 1 gives -2.
    EXPECT_EQ(jit_obj_push_string(&f.ctx, reinterpret_cast<int64_t>(bytes), 2), -1);
    EXPECT_EQ(jit_obj_push_string(&f.ctx, reinterpret_cast<int64_t>(bytes), 1), -2);
    // The byte 0xFF is not valid UTF-8 and was replaced by U+FFFD, which takes three bytes.
    EXPECT_EQ(f.objects[0].text(), "a\xEF\xBF\xBD");
    // 0 and 1 are not handles, and -3 would be index 2, while only two objects exist.
    EXPECT_EQ(jit_obj_to_vm_stack(&f.ctx, 0), 0);
    EXPECT_EQ(jit_obj_to_vm_stack(&f.ctx, 1), 0);
    EXPECT_EQ(jit_obj_to_vm_stack(&f.ctx, -3), 0);
    EXPECT_EQ(jit_obj_to_vm_stack(&f.ctx, -2), 1);
    EXPECT_EQ(f.stack.back().text(), "a");

    f.stack = {value_string_from_str("x")};
    // The result 0 does not mean that nothing was taken: a value that is no number is removed all
    // the same.
    EXPECT_EQ(jit_stack_pop(&f.ctx), 0);
    EXPECT_TRUE(f.stack.empty());
}

TEST(JitHelpers, CallsThroughTheVm) {
    Vm vm(CapabilityFlags::all_granted());
    JitContext ctx;
    ctx.value_stack = &vm.stack;
    vm.stack = {Value::from_int(1), Value::from_int(2)};
    // Two arguments need three values, as the callee lies below them. With only two on the stack
    // the call is refused and the stack left alone.
    EXPECT_EQ(jit_call_function(&ctx, 0, 2), kJitNoCallee);
    EXPECT_EQ(vm.stack.size(), 2u);
    // Now Int 1 is the callee and 2 its argument, but no VM is set, so the status says so and a 0
    // is left on top.
    EXPECT_EQ(jit_call_function(&ctx, 0, 1), kJitNullVm);
    EXPECT_EQ(vm.stack.back().as_int(), 0);

    ctx.vm = &vm;
    vm.stack = {value_native_function("len"), value_string_from_str("abc")};
    EXPECT_EQ(jit_call_function(&ctx, 0, 1), kJitDone);
    // The callee and its argument are gone and only the result remains.
    ASSERT_EQ(vm.stack.size(), 1u);
    EXPECT_EQ(vm.stack.back().as_int(), 3);

    vm.stack = {Value::from_int(5)};
    EXPECT_EQ(jit_call_function(&ctx, 0, 0), kJitCallFailed);
    // A failed call leaves a Null on top, and the reason travels in the context.
    EXPECT_TRUE(vm.stack.back().is(ValueTag::Null));
    EXPECT_EQ(ctx.exit_code, kJitExitError);
    EXPECT_NE(ctx.exit_message.find("Cannot call non-function"), std::string::npos);
}

TEST(JitHelpers, DictionariesFollowTheVmRules) {
    Vm vm(CapabilityFlags::all_granted());
    JitContext ctx;
    ctx.vm = &vm;
    ctx.value_stack = &vm.stack;

    // A missing key is the VM's message, never a 0 or a Null.
    DictMap map;
    dict_insert(map, "a", Value::from_int(1));
    // The key lies on top of the dictionary.
    vm.stack = {Value::new_dict(std::move(map)), value_string_from_str("b")};
    EXPECT_EQ(jit_dict_get(&ctx), 0);
    EXPECT_EQ(ctx.exit_message, "Missing map key: \"b\"");

    // A far write into an empty dictionary makes an IntDict, as IndexSet does.
    std::vector<Value> slots = {Value::new_dict(DictMap()), value_dense_int_dict_int_full({1, 2})};
    ctx.exit_code = 0;
    ctx.local_slots = slots.data();
    ctx.local_slot_count = slots.size();
    EXPECT_EQ(jit_local_slot_dict_set(&ctx, 0, 500, 7), 1);
    EXPECT_TRUE(slots[0].is(ValueTag::IntDict));
    EXPECT_EQ(jit_local_slot_int_dict_get(&ctx, 0, 500), 7);
    EXPECT_EQ(jit_local_slot_int_dict_get(&ctx, 0, 501), 0);
    EXPECT_EQ(ctx.exit_message, "Missing map key: 501");

    // Through the pointer: in-place writes only; a gap is refused.
    int64_t ptr = jit_int_dict_unique_ptr(&ctx, 1);
    ASSERT_NE(ptr, 0);
    // The low three bits of the word carry the kind of storage, so it is not a plain address until
    // they are masked off.
    EXPECT_EQ(ptr & 7, kTagDenseIntDictIntFull);
    // Key 3 would skip 2 and is refused, while key 2 on the next line extends the storage by one.
    EXPECT_EQ(jit_int_dict_set_ptr(ptr, 3, 9), 0);
    EXPECT_EQ(jit_dense_int_dict_int_full_set_ptr(ptr, 2, 9), 1);
    // Cleared so that the error expected below can only come from the reads through the pointer.
    ctx.exit_code = 0;
    EXPECT_EQ(jit_int_dict_get_ptr(ptr, 2, &ctx), 9);
    EXPECT_EQ(jit_dense_int_dict_int_full_get_ptr(ptr, 3, &ctx), 0);
    EXPECT_EQ(ctx.exit_code, kJitExitError);
    // Growing through the pointer kept the storage kind, so the tag taken earlier still fits.
    EXPECT_TRUE(slots[1].is(ValueTag::DenseIntDictIntFull));

    // Shared storage gives no pointer.
    Value other = slots[1];
    EXPECT_EQ(jit_int_dict_unique_ptr(&ctx, 1), 0);

    // Literal keys are texts or Ints, taken by their decimal text.
    ctx.exit_code = 0;
    // One pair takes two values, the key below its value; both are replaced by a single
    // dictionary.
    vm.stack = {Value::from_int(1), Value::from_int(2)};
    EXPECT_EQ(jit_make_dict(&ctx, 1), 1);
    ASSERT_EQ(vm.stack.size(), 1u);
    ASSERT_TRUE(vm.stack[0].is(ValueTag::Dict));
    EXPECT_TRUE(vm.stack[0].dict().find("1"));
    // A Bool is neither a text nor an Int, so it is refused and not turned into "true".
    vm.stack = {Value::from_bool(true), Value::from_int(2)};
    EXPECT_EQ(jit_make_dict(&ctx, 1), 0);
    EXPECT_EQ(ctx.exit_message, "Dict keys must be strings");
}

TEST(JitHelpers, AppendsCopyASharedText) {
    JitContext ctx;
    std::vector<Value> slots = {value_string_from_str("ab")};
    // This second holder of the text must still read "ab" at the end, which forces the first
    // append to work on a copy.
    Value other = slots[0];
    ctx.local_slots = slots.data();
    ctx.local_slot_count = 1;
    const char tail[] = "c";
    EXPECT_EQ(jit_append_const_string_in_place(&ctx, 0, reinterpret_cast<int64_t>(tail), 1), 1);
    // The character arrives as a code point: 0x00E9 is appended as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(jit_append_const_char_in_place(&ctx, 0, 0x00E9), 1);
    // 0xD800 is a surrogate, which has no valid UTF-8 form, so the text stays as it was.
    EXPECT_EQ(jit_append_const_char_in_place(&ctx, 0, 0xD800), 0);
    EXPECT_EQ(slots[0].text(), "abc\xC3\xA9");
    EXPECT_EQ(other.text(), "ab");
}

}  // namespace
}  // namespace zorv

// The Float helpers work on IEEE bits and keep the VM's rules: equality
// within the epsilon, never for NaN, infinities only with themselves.
TEST(JitHelpers, FloatBitsFollowTheVmRules) {
    auto bits = [](double v) { return std::bit_cast<int64_t>(v); };
    double inf = std::numeric_limits<double>::infinity();
    double nan = std::numeric_limits<double>::quiet_NaN();
    // 0.1 + 0.2 comes out about 5.6e-17 above 0.3, so comparing the bits would call them
    // different.
    EXPECT_EQ(jit_float_equal(bits(0.1 + 0.2), bits(0.3)), 1);
    // The two zeros differ in the sign bit and still count as equal.
    EXPECT_EQ(jit_float_equal(bits(-0.0), bits(0.0)), 1);
    EXPECT_EQ(jit_float_equal(bits(nan), bits(nan)), 0);
    // Infinity minus itself is NaN, so a test on the difference alone would fail here.
    EXPECT_EQ(jit_float_equal(bits(inf), bits(inf)), 1);
    EXPECT_EQ(jit_float_equal(bits(inf), bits(-inf)), 0);
    // The remainder takes the sign of the dividend: -7.5 - (-3 * 2) = -1.5, where a floored modulo
    // would give 0.5.
    EXPECT_EQ(std::bit_cast<double>(jit_float_mod(bits(-7.5), bits(2.0))), -1.5);
}
