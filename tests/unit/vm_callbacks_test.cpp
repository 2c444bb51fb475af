// The interpreter calling bytecode functions (a VM per call, or the hosting
// VM), what it hands over, and the value rewrite at the crossing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "builtins/debug.hpp"
#include "compiler_support.hpp"
#include "interpreter/mod.hpp"
#include "vm/interpreter_bridge.hpp"
#include "vm/vm.hpp"

namespace zorv {
namespace {

Value str(std::string_view text) { return value_string_from_str(text); }

// Runs a script on the VM and gives one of its globals afterwards.
Value global_after(Vm& vm, std::string_view source, std::string_view name) {
    test::Compiled compiled = test::compile_source(source);
    EXPECT_EQ(compiled.error, "");
    ChunkRef chunk = std::make_shared<BytecodeChunk>(std::move(compiled.chunk));
    // Attached before the script runs, so that the VM's own interpreter and the bytecode work on
    // one set of globals from the start.
    vm.interp.attach_shared_globals(vm.globals);
    VmResult run = vm.execute(chunk);
    EXPECT_TRUE(run) << (run ? "" : run.error());
    std::optional<Value> found = vm.lookup_global(name);
    EXPECT_TRUE(found) << name;
    // EXPECT does not leave the function, so after recording a missing global there must still be
    // a value to return.
    return found ? *found : Value::null();
}

std::string display(const Value& value) { return format_value_debug(value); }

TEST(VmCallbacks, InterpreterRunsBytecodeOnSharedGlobals) {
    Vm vm(CapabilityFlags::all_granted());
    Value f = global_after(vm, "let base = 1\nlet f = func(a, b) { return a * b + base }", "f");
    Interpreter in{CapabilityFlags::all_granted()};
    // This is a separate interpreter, not the one inside vm. Attaching the globals lets the body
    // of f find base: 3 * 4 + 1 = 13.
    in.attach_shared_globals(vm.globals);
    Value result = in.call_function(f, {Value::from_int(3), Value::from_int(4)});
    EXPECT_EQ(display(result), "Int(13)");
    // A wrong argument count comes back as an Error value. The message says <lambda>, although the
    // global is called f.
    EXPECT_EQ(display(in.call_function(f, {Value::from_int(3)})), "Error(\"<lambda> expects 2 arguments, got 1\")");
}

TEST(VmCallbacks, WithoutSharedGlobalsWritesStayWithTheCall) {
    Vm vm(CapabilityFlags::all_granted());
    Value bump = global_after(vm, "mut hits = 0\nfunc bump() {\n    hits = hits + 1\n    return hits\n}", "bump");
    // No globals are attached, so the bytecode reads hits from this interpreter's environment, 40,
    // and not from the VM's 0. Each call returns 41 because the write ends with the call and the
    // next one starts from 40 again.
    Interpreter in{CapabilityFlags::all_granted()};
    in.environment.set("hits", Value::from_int(40));
    EXPECT_EQ(display(in.call_function(bump, {})), "Int(41)");
    EXPECT_EQ(display(in.call_function(bump, {})), "Int(41)");
    EXPECT_EQ(display(*in.environment.get("hits")), "Int(40)");
}

TEST(VmCallbacks, CallCarriesTheInterpretersGrants) {
    Vm vm(CapabilityFlags::all_granted());
    Value f = global_after(vm, "let f = func(name) { return env(name) }", "f");
    // f was defined on a VM with every grant, but the grants of the calling interpreter decide,
    // and it has none.
    Interpreter in{CapabilityFlags::none_granted()};
    Value result = in.call_function(f, {str("HOME")});
    ASSERT_TRUE(result.is(ValueTag::Error));
    EXPECT_EQ(result.text(), "Capability denied: env-read required for env; rerun with --allow-env-read");
}

TEST(VmCallbacks, FailureBecomesAnErrorValue) {
    Vm vm(CapabilityFlags::all_granted());
    Value f = global_after(vm, "let f = func() { throw(\"no luck\") }", "f");
    Interpreter in{CapabilityFlags::all_granted()};
    // The throw in the script does not surface as a failed C++ result; call_function returns an
    // Error value whose text is the thrown message.
    Value result = in.call_function(f, {});
    ASSERT_TRUE(result.is(ValueTag::Error));
    EXPECT_EQ(result.text(), "no luck");
}

// Bytecode calls a tree-walker function that calls the bytecode function
// back: the crossings run on the one VM, and their depth is bounded.
TEST(VmCallbacks, CrossingsBackAndForthAreBounded) {
    // g is run by the tree walker and so becomes a Function value, not a bytecode one. Each round
    // of the recursion therefore crosses twice: f calls out to g, and g calls back into f.
    StmtList program = test::parse_source("func g(f, n) { return f(n) }").statements;
    Interpreter walker{CapabilityFlags::all_granted()};
    walker.run_program(program);
    std::optional<Value> g = walker.environment.get("g");
    ASSERT_TRUE(g && g->is(ValueTag::Function));

    Vm vm(CapabilityFlags::all_granted());
    {
        // The globals are shared and guarded by this mutex. The inner block ends the lock before
        // global_after runs a script on the same globals.
        std::lock_guard lock(vm.globals->mutex);
        vm.globals->environment.set("g", *g);
    }
    Value f = global_after(vm, "func f(n) {\n    if n == 0 { return 0 }\n    return g(f, n - 1) + 1\n}", "f");
    // f(0) gives 0 and each round adds 1 on the way back, so 5 rounds give 5.
    auto shallow = vm.call_value(f, {Value::from_int(5)});
    ASSERT_TRUE(shallow) << shallow.error();
    EXPECT_EQ(display(*shallow), "Int(5)");
    // No frame may stay behind after a call. The same check follows the failed call, where the
    // frames have to be unwound in mid-recursion.
    EXPECT_EQ(vm.frames.size(), 0u);
    auto deep = vm.call_value(f, {Value::from_int(1000)});
    ASSERT_FALSE(deep);
    // Only one word of the message is looked for, so the limit may change as long as 1000 rounds
    // go past it.
    EXPECT_NE(deep.error().find("exceeded"), std::string::npos) << deep.error();
    EXPECT_EQ(vm.frames.size(), 0u);
}

// The debug form writes every dictionary kind alike: the kind is checked
// beside the text.
std::string dict_text(const Value& converted) {
    // ASSERT returns without a value, which a function returning a string cannot do, so a wrong
    // kind is recorded and the text still produced.
    EXPECT_TRUE(converted.is(ValueTag::Dict)) << value_tag_name(converted.tag());
    return display(converted);
}

TEST(VmCallbacks, DictionaryFormsBecomeTextKeyedDicts) {
    IntDictMap ints;
    ints.insert_or_assign(-1, str("a"));
    ints.insert_or_assign(2, str("b"));
    Value from_ints = vm_value_to_interpreter_value(value_int_dict(std::move(ints)));
    EXPECT_EQ(dict_text(from_ints), "Dict{-1: String(\"a\"), 2: String(\"b\")}");
    // The printed form does not show whether a key is a number or a text; finding it by "-1" does.
    EXPECT_TRUE(from_ints.dict().find("-1"));
    // The rewrite goes into the elements, so a dictionary inside an array is converted as well.
    Value in_array = vm_value_to_interpreter_value(value_array({value_dense_int_dict({str("x"), Value::from_int(4)})}));
    EXPECT_EQ(dict_text(in_array.items()[0]), "Dict{0: String(\"x\"), 1: Int(4)}");
    EXPECT_EQ(dict_text(vm_value_to_interpreter_value(value_dense_int_dict_int({7, std::nullopt}))),
              "Dict{0: Int(7), 1: Null}");
    // Three keys with two values: "c" has no slot and is left out of the converted Dict.
    auto keys = Ref<KeyListObject>::make(std::vector<StrRef>{make_text("a"), make_text("b"), make_text("c")});
    Value fixed = value_fixed_dict({Value::from_int(1), Value::from_int(2)}, keys);
    EXPECT_EQ(dict_text(vm_value_to_interpreter_value(fixed)), "Dict{a: Int(1), b: Int(2)}");
    DictMap fields;
    dict_insert(fields, "slots", value_dense_int_dict_int_full({5}));
    // The fields of a struct are converted too, while the record itself keeps its tag.
    Value boxed = vm_value_to_interpreter_value(value_struct("Box", std::move(fields)));
    ASSERT_TRUE(boxed.is(ValueTag::Struct));
    EXPECT_EQ(dict_text(*boxed.payload<RecordObject>().fields.find("slots")), "Dict{0: Int(5)}");
}

TEST(VmCallbacks, ConvertedArrayIsAFreshCopy) {
    Value original = value_array({Value::from_int(1)});
    Value converted = vm_value_to_interpreter_value(original);
    // The added element shows up in converted only; original keeps its single one.
    converted.mut_items().push_back(Value::from_int(2));
    EXPECT_EQ(original.items().size(), 1u);
    EXPECT_EQ(vm_value_to_interpreter_value(str("t")).text(), "t");
}

}  // namespace
}  // namespace zorv
