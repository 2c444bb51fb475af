// Imports as the VM answers them, for the inputs a script cannot write:
// dotted whole-module paths (the parser takes one name after `import`) and
// malformed argument lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "module/module_loader.hpp"
#include "vm/vm.hpp"

namespace zorv {
namespace {

// Owns a fresh directory for one test. The destructor removes the whole tree, so the object has to
// outlive each import that reads from it.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/zorv-vm-imports-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    // The name may contain slashes: for "a/b/c.zorv" the directories a/b are made first, because
    // ofstream creates none. The stream is a temporary, so the text is flushed and the file closed
    // before write returns.
    void write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(path + "/" + name).parent_path());
        std::ofstream(path + "/" + name) << text;
    }
};

// Copies the value out while the globals' mutex is held, so the caller can use it after the lock
// is gone. An unbound name gives nullopt, which the failure test relies on.
std::optional<Value> global(Vm& vm, std::string_view name) {
    std::lock_guard lock(vm.globals->mutex);
    const Value* found = vm.globals->environment.find(name);
    return found ? std::optional<Value>(*found) : std::nullopt;
}

std::vector<Value> texts(std::initializer_list<std::string_view> items) {
    std::vector<Value> out;
    for (auto item : items) out.push_back(value_string_from_str(item));
    return out;
}

// `a.b.c` binds the exports and a namespace under `c` whose functions take
// the namespace as an extra first argument.
TEST(VmImports, DottedPathBindsNamespaceUnderLastSegment) {
    ScratchDir dir;
    dir.write("a/b/c.zorv", "export func f(x) { return x + 100 }\nexport let v = 7\n");
    Vm vm(CapabilityFlags::all_granted());
    ensure_module_loader(vm.interp)->add_root(dir.path);
    ASSERT_TRUE(vm.import_all(texts({"a.b.c"})));
    ASSERT_TRUE(global(vm, "f"));
    EXPECT_EQ(global(vm, "v")->as_int(), 7);
    auto ns = global(vm, "c");
    ASSERT_TRUE(ns && ns->is(ValueTag::Struct));
    const RecordObject& record = ns->payload<RecordObject>();
    EXPECT_EQ(record.name, "__module_namespace_a.b.c");
    const Value* f = record.fields.find("f");
    ASSERT_TRUE(f && f->is(ValueTag::Function));
    EXPECT_EQ(f->payload<FunctionObject>().params, (std::vector<std::string>{"__module_receiver", "x"}));
    // The namespace goes in by hand as the first argument, so x is 1 and the call gives 1 + 100 =
    // 101.
    auto called = vm.call_value(*f, {*ns, Value::from_int(1)});
    ASSERT_TRUE(called);
    EXPECT_EQ(called->as_int(), 101);
}

// Malformed argument lists fail with their message and bind nothing.
TEST(VmImports, ArgumentFailures) {
    ScratchDir dir;
    dir.write("m.zorv", "export let x = 1\n");
    Vm vm(CapabilityFlags::all_granted());
    ensure_module_loader(vm.interp)->add_root(dir.path);
    struct Case {
        bool all;
        std::vector<Value> args;
        std::string message;
    };
    // The rows before the last fail on argument count or type. The last one is well formed: m.zorv
    // exists but exports only x, so it is the lookup of y that fails.
    std::vector<Case> cases{
        {true, {}, "__vm_import_all expects 1 arguments, got 0"},
        {true, texts({"m", "x"}), "__vm_import_all expects 1 arguments, got 2"},
        {true, {Value::from_int(1)}, "__vm_import_all expects module name as string"},
        {false, texts({"m"}), "__vm_import_symbol expects 2 arguments, got 1"},
        {false, {Value::from_int(1), value_string_from_str("x")}, "__vm_import_symbol expects module name as string"},
        {false, {value_string_from_str("m"), Value::from_int(1)}, "__vm_import_symbol expects symbol name as string"},
        {false, texts({"m", "y"}), "Symbol 'y' not found in module 'm'"},
    };
    // The loop variable is not const because the arguments are moved out of the row, so a row can
    // be run only once.
    for (Case& c : cases) {
        auto result = c.all ? vm.import_all(std::move(c.args)) : vm.import_symbol(std::move(c.args));
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error(), c.message);
    }
    EXPECT_FALSE(global(vm, "y"));
    EXPECT_FALSE(global(vm, "m"));
}

}  // namespace
}  // namespace zorv
