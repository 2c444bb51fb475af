// Fields of a struct element of an array in a local slot, `a[i].f` and
// `a[i].f = v`, and of a struct in a local slot, `s.f`, each read (and
// written) where it lies by the VM's own rules
// for the common case. Anything else (another kind of element, a missing
// field, a field holding an object) is a side exit that
// changed nothing, so the VM runs the instructions itself.
#include <optional>

#include "jit/helpers.hpp"
#include "jit/slot_stores.hpp"
#include "jit/pending_callees.hpp"
#include "jit/site_kinds.hpp"
#include "vm/data_ops.hpp"
#include "vm/field_access.hpp"
#include "vm/frame_ops.hpp"
#include "vm/handlers.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

Value* slot_value(JitContext* ctx, int64_t slot) {
    if (!ctx || !ctx->vm || ctx->vm->frames.empty() || slot < 0) return nullptr;
    if (static_cast<uint64_t>(slot) >= ctx->vm->locals_count) return nullptr;
    return ctx->vm->locals + slot;
}

// The struct element at a non-negative key inside the array's bounds.
const Value* struct_element(const Value* array, int64_t key) {
    if (!array || !array->is(ValueTag::Array) || key < 0) return nullptr;
    const std::vector<Value>& items = array->items();
    if (static_cast<uint64_t>(key) >= items.size() || !items[static_cast<size_t>(key)].is(ValueTag::Struct))
        return nullptr;
    return &items[static_cast<size_t>(key)];
}

// A parser struct answers some field names with methods: the VM decides.
bool plain_record(const RecordObject& record) {
    constexpr std::string_view kParser = "ArgParser";
    return record.name.size() != kParser.size() || record.name != kParser;
}

// A site the code took as constants whose entry in this struct holds
// another key: the site is read where it lies from now on, and the unit
// compiled again; the helper leaves for the VM meanwhile.
bool baked_site_moved(JitContext* ctx, const Value& record_value, JitFieldSite* site) {
    if (!site || !site->baked || !record_value.is(ValueTag::Struct)) return false;
    const DictMap& fields = record_value.payload<RecordObject>().fields;
    if (site->position < fields.size() && fields.entries()[site->position].key.get() == site->key) return false;
    site->baked = false;
    site->moved = true;
    if (ctx) ctx->kinds_learned = true;
    return true;
}

// A struct's field as the word the site expects; false (nothing changed)
// for any other struct, field or kind.
bool field_word(JitContext* ctx, const Value* record_value, const StrRef* name, int64_t* site, int64_t expected,
                JitFieldSite* position, int64_t& word) {
    if (!record_value || !record_value->is(ValueTag::Struct)) return false;
    const RecordObject& record = record_value->payload<RecordObject>();
    const Value* field = plain_record(record) ? jit_cached_field(record.fields, *name, position) : nullptr;
    return field && jit_site_word(ctx, site, expected, *field, word);
}

// Where a scalar may go over the struct's field: the entry of a field it
// has that holds no object.
[[gnu::always_inline]] inline std::optional<size_t> scalar_field_entry(const Value& record_value, const StrRef& name,
                                                                     JitFieldSite* position) {
    if (!record_value.is(ValueTag::Struct)) return std::nullopt;
    const DictMap& fields = record_value.payload<RecordObject>().fields;
    const Value* field = jit_cached_field(fields, name, position);
    if (!field || field->has_object()) return std::nullopt;
    auto at = reinterpret_cast<const char*>(field) - reinterpret_cast<const char*>(&fields.entries()[0].value);
    return static_cast<size_t>(at) / sizeof(fields.entries()[0]);
}

// The write itself: a struct shared with another holder is copied first,
// as the VM's copy-on-write store does; its depth stays as it was.
[[gnu::always_inline]] inline void write_scalar_over(Value& own, size_t entry, Value value) {
    uint16_t before = own.payload<RecordObject>().nesting;
    RecordObject& record = own.mut_payload<RecordObject>();
    // A private copy holds the same table, the field where it was.
    record.fields.value_at(entry) = std::move(value);
    record.nesting = before;
}

// Arrays up to this long have all their struct elements copied at once
// when a field write copies the array: a loop over the array's elements
// then writes each in place, with no copy of its own.
constexpr size_t kMostCopiedRecords = 16;

// The VM's copy-on-write of an array shared with another holder, for a
// write of a struct element's field: a short one's struct elements, all
// shared with the other holder then, are copied along with it, as each
// one's first write would copy it (their depths kept, as a scalar write
// keeps them). Nothing can tell an element copied early from one copied
// at its write.
void unshare_record_array(Value& array) {
    if (array.payload_is_unique() || array.items().size() > kMostCopiedRecords) return;
    for (Value& item : array.mut_items()) {
        if (!item.is(ValueTag::Struct)) continue;
        uint16_t nesting = item.payload<RecordObject>().nesting;
        item.mut_payload<RecordObject>().nesting = nesting;
    }
}

}  // namespace

extern "C" {

int64_t jit_element_field_get(JitContext* ctx, int64_t slot, int64_t key, const StrRef* name, int64_t* site,
                              int64_t expected, JitFieldSite* position) {
    const Value* element = name ? struct_element(slot_value(ctx, slot), key) : nullptr;
    if (element && baked_site_moved(ctx, *element, position)) element = nullptr;
    if (int64_t word = 0; field_word(ctx, element, name, site, expected, position, word)) return word;
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_slot_field_get(JitContext* ctx, int64_t slot, const StrRef* name, int64_t* site, int64_t expected,
                           JitFieldSite* position) {
    const Value* value = name ? slot_value(ctx, slot) : nullptr;
    if (int64_t word = 0; field_word(ctx, value, name, site, expected, position, word)) return word;
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_slot_field_place(JitContext* ctx, int64_t slot, const StrRef* name, JitFieldSite* position) {
    const Value* value = name ? slot_value(ctx, slot) : nullptr;
    if (value && value->is(ValueTag::Struct) && !baked_site_moved(ctx, *value, position)) {
        const RecordObject& record = value->payload<RecordObject>();
        if (const Value* field = plain_record(record) ? jit_cached_field(record.fields, *name, position) : nullptr)
            return reinterpret_cast<int64_t>(field);
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_slot_field_to_slot(JitContext* ctx, int64_t from, const StrRef* name, int64_t to, JitFieldSite* position) {
    const Value* record_value = name ? slot_value(ctx, from) : nullptr;
    if (record_value && slot_value(ctx, to) && record_value->is(ValueTag::Struct)) {
        const RecordObject& record = record_value->payload<RecordObject>();
        if (const Value* field = plain_record(record) ? jit_cached_field(record.fields, *name, position) : nullptr) {
            jit_store_into_slot(*ctx->vm, to, *field);
            return 1;
        }
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_slot_field_set(JitContext* ctx, int64_t slot, const StrRef* name, int64_t word, int64_t kind,
                           JitFieldSite* position) {
    Value* own = name ? slot_value(ctx, slot) : nullptr;
    if (std::optional<size_t> entry = own ? scalar_field_entry(*own, *name, position) : std::nullopt) {
        write_scalar_over(*own, *entry, jit_word_value(word, kind));
        return 1;
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_element_field_set(JitContext* ctx, int64_t slot, int64_t key, const StrRef* name, int64_t word,
                              int64_t kind, JitFieldSite* position) {
    Value* array = slot_value(ctx, slot);
    const Value* element = name ? struct_element(array, key) : nullptr;
    if (element && baked_site_moved(ctx, *element, position)) element = nullptr;
    // A scalar over a scalar field the struct already has; an array
    // shared with another holder is copied first, as the VM's
    // copy-on-write store does.
    if (std::optional<size_t> entry = element ? scalar_field_entry(*element, *name, position) : std::nullopt) {
        unshare_record_array(*array);
        write_scalar_over(array->mut_items()[static_cast<size_t>(key)], *entry, jit_word_value(word, kind));
        return 1;
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_element_field_get_packed(JitContext* ctx, int64_t slot_kind, int64_t key, const StrRef* name,
                                     int64_t* site, JitFieldSite* position) {
    return jit_element_field_get(ctx, slot_kind & 0xFFFFFFFF, key, name, site, slot_kind >> 32, position);
}

int64_t jit_element_field_set_packed(JitContext* ctx, int64_t slot_kind, int64_t key, const StrRef* name,
                                     int64_t word, JitFieldSite* position) {
    return jit_element_field_set(ctx, slot_kind & 0xFFFFFFFF, key, name, word, slot_kind >> 32, position);
}

int64_t jit_unshare_element(JitContext* ctx, int64_t slot, int64_t key) {
    Value* array = slot_value(ctx, slot);
    if (!struct_element(array, key) || !array->payload_is_unique()) return 0;
    // The VM's copy-on-write of the element's record; the array stays.
    (void)array->mut_items()[static_cast<size_t>(key)].mut_payload<RecordObject>();
    return 1;
}

int64_t jit_load_method(JitContext* ctx, int64_t slot, const StrRef* name, JitFieldSite* site) {
    return jit_load_value_method(ctx, name && site ? slot_value(ctx, slot) : nullptr, name, site);
}

int64_t jit_load_element_method(JitContext* ctx, int64_t slot, int64_t key, const StrRef* name, JitFieldSite* site) {
    const Value* receiver = struct_element(slot_value(ctx, slot), key);
    if (receiver && site && site->wants_receiver && site->receiver.is(ValueTag::Null)) {
        site->receiver = *receiver;
        ctx->kinds_learned = true;
        // Left before the read: the VM makes this call, and the code built
        // again with the receiver known calls the method's leaf, where this
        // code would make every call of the loop through the VM.
        jit_side_exit(ctx, kJitExitNotWord);
        return 0;
    }
    return jit_load_value_method(ctx, receiver, name, site);
}

int64_t jit_load_value_method(JitContext* ctx, const Value* receiver, const StrRef* name, JitFieldSite* site) {
    if (!name || !site || !receiver || !receiver->is(ValueTag::Struct)) receiver = nullptr;
    if (receiver && plain_record(receiver->payload<RecordObject>())) {
        const RecordObject& record = receiver->payload<RecordObject>();
        // FieldGet's order: the struct's own field, then its type's method.
        if (const Value* field = jit_cached_field(record.fields, *name, site)) return jit_hold_callee(*field);
        if (const Value* method = cached_method(*ctx->vm, record, site->method)) return jit_hold_callee(*method);
        if (std::optional<Value> method = struct_method(*ctx->vm, record, *name, &site->method))
            return jit_hold_callee(std::move(*method));
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_method_is_leaf(JitContext* ctx, JitFieldSite* site, const JitLeafCode* leaf) {
    Vm* vm = ctx ? ctx->vm : nullptr;
    if (!vm || !site || !leaf) return 0;
    const FieldCache& cache = site->method;
    // The VM's own test of the cache, less the type's name, which the
    // caller's guard compared as a type number.
    if (!cache.method || cache.method_epoch != vm->globals->environment.structure_epoch() || !globals_private(*vm))
        return 0;
    const Value& method = cache.method->value;
    if (!method.is(ValueTag::BytecodeFunction)) return 0;
    const BytecodeFunction& function = method.payload<BytecodeFunction>();
    if (function.chunk.get() != leaf->chunk.get() || !function.captures.empty()) return 0;
    return vm->frames.size() + 1 < kMaxFrames && vm->call_depth + 1 < kMaxFrames ? 1 : 0;
}

}  // extern "C"

namespace zorv {

const Value* jit_cached_field(const DictMap& fields, const StrRef& name, JitFieldSite* site) {
    if (site && site->position < fields.size()) {
        const auto& entry = fields.entries()[site->position];
        if (entry.key.get() == site->key) return &entry.value;
    }
    const Value* field = record_field(fields, name);
    if (field && site) {
        size_t at = static_cast<size_t>(reinterpret_cast<const char*>(field) -
                                        reinterpret_cast<const char*>(&fields.entries()[0].value)) /
                    sizeof(fields.entries()[0]);
        site->position = static_cast<uint32_t>(at);
        site->held = fields.entries()[at].key;
        site->key = site->held.get();
    }
    return field;
}

}  // namespace zorv
