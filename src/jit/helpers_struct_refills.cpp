// Struct refills (struct_refills.hpp): the helper a leaf's struct
// literal asks first.
#include <cstddef>

#include "jit/site_kinds.hpp"
#include "jit/struct_refills.hpp"
#include "vm/field_cache.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

// The record slot `to` of the running frame owns alone, when it is one.
RecordObject* sole_record(Vm& vm, int64_t to) {
    if (to < 0 || static_cast<uint64_t>(to) >= vm.locals_count || vm.frames.empty()) return nullptr;
    Value& slot = vm.locals[to];
    if (!slot.is(ValueTag::Struct) || !slot.payload_is_unique()) return nullptr;
    return &slot.mut_payload<RecordObject>();
}

// Whether the record has the site's table: its type, and the same keys
// (shared by every table of a field name) at the same entries. A site
// whose literal repeats a name has fewer entries than values and is left
// to the literal.
bool same_layout(const RecordObject& record, const StructSite& site, size_t count) {
    if (record.type_id == 0 || record.type_id != site.type_id) return false;
    const auto& have = record.fields.entries();
    const auto& want = site.prototype.entries();
    if (have.size() != count || want.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
        if (have[i].key.get() != want[i].key.get()) return false;
    }
    return true;
}

}  // namespace

bool jit_refill_struct_slot(JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds, const void* leaf,
                            const StructSite& site) {
    int64_t to = ctx->struct_into;
    bool meant = ctx->struct_into_leaf == leaf && to >= 0;
    ctx->struct_into = -1;
    Vm* vm = ctx->vm;
    // Words only: a Value's address (both kind bits) is left to the literal.
    bool words_only = (kinds & (kinds >> 32) & 0xffffffff) == 0;
    if (!meant || !vm || !words_only || count <= 0 || count > 32) return false;
    RecordObject* record = sole_record(*vm, to);
    if (!record || !same_layout(*record, site, static_cast<size_t>(count))) return false;
    // No dropped value: entry i takes value i.
    for (int64_t i = 0; i < count; ++i) {
        int64_t kind = kinds >> i & 1 ? kWordBool : kinds >> (32 + i) & 1 ? kWordFloat : kWordInt;
        record->fields.value_at(static_cast<size_t>(i)) = jit_word_value(words[i], kind);
    }
    // Words hold no values: the record nests one level, as the literal counts.
    record->nesting = 2;
    vm->locals_init[to] = 1;
    ctx->struct_into = kJitStructRefilled;
    return true;
}

}  // namespace zorv
