// What scripts cannot see of the VM's data instructions: which dictionary
// representation a write leaves, and whether a write changed the storage
// where it lies or copied it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "vm/data_ops.hpp"
#include "vm/vm.hpp"
#include "vm_support.hpp"

namespace zorv {
namespace {

// The returned copy holds a reference to the payload. A test that expects a later write to stay in
// place must let go of it first, or the write would copy.
Value global(Vm& vm, std::string_view name) {
    std::optional<Value> found = vm.lookup_global(name);
    EXPECT_TRUE(found) << name;
    return found ? *found : Value::null();
}

std::string tag_of(Vm& vm, std::string_view name) { return value_tag_name(global(vm, name).tag()); }

// The storage a global's value points to, without keeping a reference.
const Object* storage_of(Vm& vm, std::string_view name) { return global(vm, name).object(); }

// The rows run in order on one VM, and those that declare nothing go on with the dictionary left
// by an earlier row, so their order matters.
TEST(VmData, IndexWritesMoveDictionariesBetweenRepresentations) {
    struct Step {
        const char* source;
        const char* tag;
    };
    // The dense forms need keys that count up from 0 without a gap: d[5] after four entries gives
    // an IntDict. DenseIntDictIntFull holds ints only, DenseIntDictInt also nulls, and
    // DenseIntDict other values. The text key "4" keeps a dense f dense because it is the next
    // position, while "06" is not canonical and "7" after a single entry leaves a gap, so both end
    // in a Dict.
    const Step steps[] = {
        {"mut d = {}\nd[0] = 1\nd[1] = 2\nd[2] = 3\nd[3] = 4", "DenseIntDictIntFull"},
        {"d[5] = 6", "IntDict"},
        {"d[\"x\"] = 1", "Dict"},
        {"func nothing() { }\nmut f = {}\nf[0] = 1\nf[1] = 2\nf[2] = 3\nf[1] = nothing()", "DenseIntDictInt"},
        {"f[2] = \"text\"", "DenseIntDict"},
        {"f[3] = 4", "DenseIntDict"},
        {"f[\"4\"] = 5", "DenseIntDict"},
        {"f[\"06\"] = 5", "Dict"},
        {"mut g = {}\ng[0] = \"a\"\ng[\"7\"] = 1", "Dict"},
        {"mut h = {}\nh[0] = \"a\"\nh[7] = 1", "IntDict"},
        {"mut t = {}\nt[\"0\"] = 1", "Dict"},
        {"mut n = {}\nn[-1] = 1", "IntDict"},
        {"mut z = {}\nz[0] = nothing()", "DenseIntDictInt"},
        {"mut e = {\"a\": 1}\ne[3] = 2", "Dict"},
        {"mut k = {\"a\": 1, \"b\": 2}\nk[\"a\"] = 3", "FixedDict"},
        {"k[\"c\"] = 4", "Dict"},
    };
    Vm vm(CapabilityFlags::all_granted());
    for (const Step& step : steps) {
        test::run_on_vm(vm, step.source);
        std::string source = step.source;
        // The variable to check is the first character of the row's last line: the first row ends
        // with "d[3] = 4", which gives "d". A new row must therefore end with a write to a
        // variable of one letter.
        std::string name(1, source[source.rfind('\n') == std::string::npos ? 0 : source.rfind('\n') + 1]);
        EXPECT_EQ(tag_of(vm, name), step.tag) << step.source;
    }
    // Reads never change a representation, and holes read as null.
    test::run_on_vm(vm, "let hole = f[1]\nlet three = d[\"3\"]");
    // f[1] was given null in the fourth row and has kept it through the later changes of form.
    EXPECT_TRUE(global(vm, "hole").is(ValueTag::Null));
    // The 4 was written under the integer 3; since d became a Dict, the text "3" finds it.
    EXPECT_EQ(global(vm, "three").as_int(), 4);
    EXPECT_EQ(tag_of(vm, "f"), "Dict");
}

TEST(VmData, SoleHeldStorageIsWrittenWhereItLies) {
    Vm vm(CapabilityFlags::all_granted());
    test::run_on_vm(vm,
                    "struct P { x, y }\nmut a = [1, 2, 3]\nmut d = {}\nd[0] = 1\nmut s = {}\ns[\"k\"] = 1\n"
                    "mut p = P { x: 1, y: 2 }");
    // Only addresses are kept, since a held Value would be a second holder and make the writes
    // below copy.
    const Object* array = storage_of(vm, "a");
    const Object* dense = storage_of(vm, "d");
    const Object* dict = storage_of(vm, "s");
    const Object* record = storage_of(vm, "p");
    // The writes to d and s add new keys, so growing must also keep the same object, not just
    // overwriting.
    test::run_on_vm(vm, "a[1] = 20\nd[1] = 2\ns[\"j\"] = 2\np.x = 5");
    EXPECT_EQ(storage_of(vm, "a"), array);
    EXPECT_EQ(storage_of(vm, "d"), dense);
    EXPECT_EQ(storage_of(vm, "s"), dict);
    EXPECT_EQ(storage_of(vm, "p"), record);
    EXPECT_EQ(global(vm, "a").items()[1].as_int(), 20);
}

TEST(VmData, ElementFieldWritesAtTopLevelStayInPlace) {
    Vm vm(CapabilityFlags::all_granted());
    test::run_on_vm(vm, "struct P { x }\nmut ps = [P { x: 1 }, P { x: 2 }]\nmut i = 1");
    const Object* array = storage_of(vm, "ps");
    // The temporary value is gone at the end of the statement, so it does not count as a holder
    // when the writes run.
    const Object* first = global(vm, "ps").items()[0].object();
    const Object* second = global(vm, "ps").items()[1].object();
    test::run_on_vm(vm, "ps[0].x = 10\nps[i].x = 20");
    // Taken only after the writes, because this copy shares the array.
    Value ps = global(vm, "ps");
    EXPECT_EQ(ps.object(), array);
    EXPECT_EQ(ps.items()[0].object(), first);
    EXPECT_EQ(ps.items()[1].object(), second);
    EXPECT_EQ(ps.items()[1].payload<RecordObject>().fields.find("x")->as_int(), 20);
}

TEST(VmData, SharedStorageIsCopiedBeforeTheWrite) {
    Vm vm(CapabilityFlags::all_granted());
    test::run_on_vm(vm, "mut a = [1, 2, 3]\nlet b = a");
    const Object* shared = storage_of(vm, "a");
    test::run_on_vm(vm, "a[0] = 9");
    // The writer moves to new storage, and the other holder keeps the old one with its values.
    EXPECT_NE(storage_of(vm, "a"), shared);
    EXPECT_EQ(storage_of(vm, "b"), shared);
    EXPECT_EQ(global(vm, "b").items()[0].as_int(), 1);
}

TEST(VmData, ElementFieldWritesStayInTheElement) {
    Vm vm(CapabilityFlags::all_granted());
    test::run_on_vm(vm,
        "struct B { x }\n"
        "func move(items, n) {\n"
        "    mut i = 0\n"
        "    while i < n {\n"
        "        items[0].x = items[0].x + 1\n"
        "        i += 1\n"
        "    }\n"
        "    return items\n"
        "}\n"
        "mut bs = [B { x: 0 }]\n"
        "bs = move(bs, 10)");
    // Ten rounds each read the field and add 1, starting from 0, so 10 shows that every write
    // reached the element and the next read saw it.
    Value bs = global(vm, "bs");
    EXPECT_EQ(bs.items()[0].payload<RecordObject>().fields.find("x")->as_int(), 10);
}

TEST(VmData, CanonicalIntegerKeyTexts) {
    EXPECT_EQ(canonical_int_key("0"), 0);
    EXPECT_EQ(canonical_int_key("7"), 7);
    EXPECT_EQ(canonical_int_key("-12"), -12);
    // The magnitude of this number does not fit in an int64_t, so it cannot be parsed as a
    // positive number and then negated.
    EXPECT_EQ(canonical_int_key("-9223372036854775808"), INT64_MIN);
    // A text is canonical only if printing the integer gives the same text back: "07" would return
    // as "7" and "-0" as "0". 9223372036854775808 is one past the largest int64_t.
    for (const char* text : {"", "+7", "07", "-0", "-07", "1.0", " 1", "9223372036854775808", "x"}) {
        EXPECT_FALSE(canonical_int_key(text)) << text;
    }
    // The plain parse is laxer and takes a leading plus or leading zeros, but still no more than
    // one sign.
    EXPECT_EQ(plain_int_parse("+5"), 5);
    EXPECT_EQ(plain_int_parse("005"), 5);
    EXPECT_EQ(plain_int_parse("-1"), -1);
    EXPECT_FALSE(plain_int_parse("+-1"));
    EXPECT_FALSE(plain_int_parse("x"));
}

}  // namespace
}  // namespace zorv
