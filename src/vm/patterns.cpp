// Results, options and structs, the try operator, destructuring and the
// case tests of `match`.
#include <charconv>
#include <mutex>
#include <new>
#include <string>

#include "interpreter/record_pool.hpp"
#include "interpreter/value_nesting.hpp"
#include "interpreter/value_ops.hpp"
#include "vm/data_ops.hpp"
#include "vm/handlers.hpp"
#include "vm/struct_refill.hpp"

namespace zorv {

namespace {

Value pop(Vm& vm) {
    Value top = std::move(vm.stack.back());
    vm.stack.pop_back();
    return top;
}

Flow wrap_top(Vm& vm, Value (*make)(Value), std::string_view context) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    return push_new_collection(vm, make(pop(vm)), context);
}

// The frame-leaving steps of a plain return, taken by `?` on Err / None.
// In a generator body's own frame it ends the generator as `return` does:
// the value is never seen by the consumer.
Flow return_early(Vm& vm, Value returned) {
    if (!vm.frames.empty() && vm.frames.back().walks) return step_callback_walk(vm, std::move(returned));
    if (vm.in_generator && vm.frames.size() == 1) {
        vm.run_result = Value::null();
        // A body its caller's loop stepped: that loop goes on past it.
        if (vm.inline_step) return vm.settle_inline_step(Flow::Done);
        return Flow::Done;
    }
    if (vm.frames.size() <= vm.base_frames) {
        vm.run_result = std::move(returned);
        return Flow::Done;
    }
    vm.pop_frame_and_push(std::move(returned));
    if (vm.nested_run && vm.frames.size() == vm.base_frames) {
        vm.run_result = pop(vm);
        return Flow::Done;
    }
    return Flow::Next;
}

// Destructured names live in the current frame, or in the innermost global
// scope at top level.
// The name is copied only where a new binding is made.
void bind_pattern_name(Vm& vm, std::string_view name, Value value, BindingKind kind) {
    if (CallFrame* frame = vm.current_frame()) {
        if (NamedValue* named = frame->find_named(name)) {
            named->value = std::move(value);
            named->kind = kind;
        } else {
            frame->named_values.push_back({make_text(std::string(name)), std::move(value), kind});
        }
        return;
    }
    std::lock_guard lock(vm.globals->mutex);
    vm.globals->environment.define(std::string(name), std::move(value), kind);
}

// The value under a pattern key of a dictionary-like value, or Null.
Value pattern_key_value(const Value& value, const std::string& key) {
    if (value.is(ValueTag::Dict) || value.is(ValueTag::FixedDict) || value.is(ValueTag::IntDict) ||
        value.is(ValueTag::DenseIntDict) || value.is(ValueTag::DenseIntDictInt) ||
        value.is(ValueTag::DenseIntDictIntFull)) {
        auto found = vm_index_value(value, value_string_from_str(key));
        if (found) return std::move(*found);
    }
    return Value::null();
}

bool is_pattern_key(const std::vector<std::string>& keys, std::string_view key) {
    for (const std::string& k : keys) {
        if (k == key) return true;
    }
    return false;
}

// Every entry a dictionary pattern did not name, as a new Dict.
Value rest_of_dict(const Value& value, const std::vector<std::string>& keys) {
    DictMap map;
    switch (value.tag()) {
        case ValueTag::Dict: map = value.dict(); break;
        case ValueTag::FixedDict: map = fixed_dict_to_dict(value.payload<FixedDictObject>()); break;
        case ValueTag::IntDict: map = int_map_to_dict(value.payload<IntDictObject>().map); break;
        case ValueTag::DenseIntDict: map = dense_values_to_dict(value.items()); break;
        case ValueTag::DenseIntDictInt: map = dense_int_slots_to_dict(value.payload<DenseIntObject>().slots); break;
        case ValueTag::DenseIntDictIntFull: map = full_ints_to_dict(value.payload<DenseIntFullObject>().slots); break;
        default: break;
    }
    DictMap rest;
    for (const auto& entry : map) {
        if (!is_pattern_key(keys, entry.key->text)) rest.insert_or_assign(entry.key, entry.value);
    }
    return Value::new_dict(std::move(rest));
}

// Binds every name of a pattern. Like `let` in the interpreter it is
// lenient: a missing element or key binds Null. Answers whether the value
// had the pattern's shape.
bool match_pattern(Vm& vm, const Pattern& pattern, const Value& value, BindingKind kind) {
    switch (pattern.kind) {
        case Pattern::Kind::Identifier: bind_pattern_name(vm, pattern.name, value, kind); return true;
        case Pattern::Kind::Ignore: return true;
        case Pattern::Kind::Array: {
            const std::vector<Value>* items = value.is(ValueTag::Array) ? &value.items() : nullptr;
            size_t count = items ? items->size() : 0;
            bool fits = items && (pattern.rest ? count >= pattern.elements.size() : count == pattern.elements.size());
            for (size_t i = 0; i < pattern.elements.size(); ++i) {
                fits = match_pattern(vm, pattern.elements[i], i < count ? (*items)[i] : Value::null(), kind) && fits;
            }
            if (pattern.rest) {
                std::vector<Value> rest;
                if (count > pattern.elements.size()) rest.assign(items->begin() + pattern.elements.size(), items->end());
                bind_pattern_name(vm, *pattern.rest, value_array(std::move(rest)), kind);
            }
            return fits;
        }
        case Pattern::Kind::Dict: {
            bool fits = value.is(ValueTag::Dict) || value.is(ValueTag::FixedDict);
            for (const std::string& key : pattern.keys) bind_pattern_name(vm, key, pattern_key_value(value, key), kind);
            if (pattern.rest) bind_pattern_name(vm, *pattern.rest, rest_of_dict(value, pattern.keys), kind);
            return fits;
        }
    }
    return false;
}

// Spaces are ASCII here: the label is the parser's, rebuilt from tokens.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Shortest round-trip text without exponent: 2.5, 3 (for 3.0).
std::string case_float_text(double value) {
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return {};
    return std::string(buffer, end);
}

bool is_variant_name(std::string_view name, std::string_view plain, std::string_view qualified) {
    return name == plain || name == qualified;
}

// Whether the value fits the case name, and what the binding receives.
bool case_matches(const Value& value, std::string_view name, std::optional<Value>& bound) {
    switch (value.tag()) {
        case ValueTag::Tagged: {
            const RecordObject& record = value.payload<RecordObject>();
            if (record.name != name) return false;
            if (const Value* first = record.fields.find("$0")) bound = *first;
            return true;
        }
        case ValueTag::Float: return name == case_float_text(value.as_float());
        case ValueTag::Str: return name == value.text();
        case ValueTag::Enum: return name == value.text();
        case ValueTag::Result: {
            bool matches = value.flag() ? is_variant_name(name, "Ok", "Result::Ok") : is_variant_name(name, "Err", "Result::Err");
            if (matches) bound = value.inner();
            return matches;
        }
        case ValueTag::Option: {
            bool matches = value.flag() ? is_variant_name(name, "Some", "Option::Some")
                                        : is_variant_name(name, "None", "Option::None");
            // None holds nothing, so None(x) matches and binds nothing.
            if (matches && value.flag()) bound = value.inner();
            return matches;
        }
        default: return false;
    }
}

}  // namespace

Flow op_make_ok(Vm& vm, const Instruction&) { return wrap_top(vm, value_ok, "building result value"); }
Flow op_make_err(Vm& vm, const Instruction&) { return wrap_top(vm, value_err, "building result value"); }
Flow op_make_some(Vm& vm, const Instruction&) { return wrap_top(vm, value_some, "building option value"); }

Flow op_make_none(Vm& vm, const Instruction&) { return push_new_collection(vm, value_none(), "building option value"); }

Flow op_try_unwrap(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    Value operand = pop(vm);
    bool wrapper = operand.is(ValueTag::Result) || operand.is(ValueTag::Option);
    if (!wrapper) return vm.end_with("Try operator requires Result or Option");
    if (operand.flag()) {
        vm.stack.push_back(operand.inner());
        return Flow::Next;
    }
    return return_early(vm, operand.is(ValueTag::Result) ? std::move(operand) : value_none());
}

uint16_t told_nesting(const Value* values, size_t count) noexcept {
    long deepest = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!values[i].has_object()) continue;
        long depth = known_depth(values[i]);
        if (depth < 0) return 0;
        deepest = std::max(deepest, depth);
    }
    if (deepest + 1 > static_cast<long>(kMaxDataNesting)) return 0;
    return static_cast<uint16_t>(deepest + 2);
}

namespace {

// A record of the site's type and fields, its values null: a kept one when
// there is one, else a copy of the site's table.
Ref<RecordObject> new_site_record(const StructSite& site) {
    if (RecordObject* kept = take_kept_record(site.type_id, site.prototype)) return Ref<RecordObject>::adopt(kept);
    auto record = Ref<RecordObject>::make(site.type_name, site.prototype);
    record->type_id = site.type_id;
    return record;
}

// A literal site's table copied and filled by entry position: no name is
// hashed or compared.
Flow make_struct_at_site(Vm& vm, const StructSite& site) {
    size_t count = site.entry_of.size();
    if (vm.stack.size() < count) {
        vm.stack.clear();
        return vm.abort_with("Stack underflow");
    }
    Ref<RecordObject> record = new_site_record(site);
    size_t base = vm.stack.size() - count;
    for (size_t i = 0; i < count; ++i) {
        uint32_t entry = site.entry_of[i];
        if (entry != kDroppedField) record->fields.value_at(entry) = std::move(vm.stack[base + i]);
    }
    while (vm.stack.size() > base) vm.stack.pop_back();
    // The nesting from what the fields tell without a walk, as the literal
    // check would record it; a field that needs a walk takes the check.
    uint16_t nesting = counted_record_nesting(*record);
    if (nesting == 0) {
        return push_new_collection(vm, Value::from_object(ValueTag::Struct, std::move(record)), "building struct value");
    }
    record->nesting = nesting;
    vm.stack.push_back(Value::from_object(ValueTag::Struct, std::move(record)));
    return Flow::Next;
}

// Drops the top `n` values, which a fill moved from: nulls, so the pops
// release nothing and call nothing.
void drop_moved_from(std::vector<Value>& stack, size_t n) noexcept {
    for (; n > 0; --n) {
        if (stack.back().has_object()) __builtin_unreachable();
        stack.pop_back();
    }
}

// A new record of the site's table, its values moved from `values`: out
// of line, as the kept one is the loop's common case.
[[gnu::noinline]] RecordObject* new_filled_record(const StructSite& site, Value* values, size_t count) {
    auto* record = new RecordObject(site.type_name, site.prototype);
    record->type_id = site.type_id;
    // The table's values are nulls, as are the moved stack values: each is
    // built over, with nothing to release.
    for (size_t i = 0; i < count; ++i) new (&record->fields.value_at(i)) Value(std::move(values[i]));
    return record;
}

// The record filled from the literal's values takes the first one's place
// on the stack, the rest dropped.
void push_filled(Vm& vm, Value* values, size_t count, RecordObject* record, uint16_t nesting) noexcept {
    record->nesting = nesting;
    new (&values[0]) Value(Value::from_object(ValueTag::Struct, Ref<RecordObject>::adopt(record)));
    drop_moved_from(vm.stack, count - 1);
}

// The bucket's last record when it is of the site's type and size, still
// kept; its keys are not yet compared.
RecordObject* kept_record_of(const StructSite& site) noexcept {
    kept_records::Bucket& bucket = kept_records::bucket_for(site.type_id);
    if (bucket.size == 0) return nullptr;
    RecordObject* record = bucket.items[bucket.size - 1];
    if (record->type_id != site.type_id || record->fields.size() != site.prototype.size()) return nullptr;
    return record;
}

// Any literal the site can make in place: the values' depth told before
// anything moves (one that needs a walk goes the long way with its values
// where they were), then a kept record or a new one. Out of line, so the
// common case below saves no registers.
[[gnu::noinline]] bool push_told_site_struct(Vm& vm, const StructSite& site, Value* values, size_t count) {
    uint16_t nesting = told_nesting(values, count);
    if (nesting == 0) return false;
    RecordObject* record = take_kept_filled(site.type_id, site.prototype, values);
    if (!record) record = new_filled_record(site, values, count);
    push_filled(vm, values, count, record, nesting);
    return true;
}

}  // namespace

bool push_site_struct(Vm& vm, const StructSite& site) {
    size_t count = site.entry_of.size();
    size_t size = vm.stack.size();
    if (!site.in_order || count == 0 || size < count) return false;
    Value* values = vm.stack.data() + (size - count);
    // The loop's common literal: scalars, one level deep, into the record
    // of its type and keys a step before freed.
    RecordObject* record = kept_record_of(site);
    if (!record) return push_told_site_struct(vm, site, values, count);
    // Keys compared, scalars told and values moved in one pass; at the
    // first that fails, the values moved so far go back.
    DictMap::Entry* to = kept_records::writable_entries(record->fields);
    const DictMap::Entry* want = site.prototype.entries().data();
    for (size_t i = 0; i < count; ++i) {
        if (to[i].key.get() != want[i].key.get() || values[i].has_object()) [[unlikely]] {
            kept_records::moved_back(to, values, i);
            return push_told_site_struct(vm, site, values, count);
        }
        new (&to[i].value) Value(std::move(values[i]));
    }
    push_filled(vm, values, count, kept_records::take_last(record), 2);
    return true;
}

bool refill_held_struct(Vm& vm, const StructSite& site, Value& held) {
    size_t count = site.entry_of.size();
    size_t size = vm.stack.size();
    if (!held.is(ValueTag::Struct) || !site.in_order || count == 0 || size < count) return false;
    auto* record = static_cast<RecordObject*>(held.object());
    // A count of one is this holder's alone: no other can add to it.
    if (record->refs.load(std::memory_order_relaxed) != 1 || record->type_id == 0 ||
        record->type_id != site.type_id || record->fields.size() != count) {
        return false;
    }
    Value* values = vm.stack.data() + (size - count);
    DictMap::Entry* to = kept_records::writable_entries(record->fields);
    const DictMap::Entry* want = site.prototype.entries().data();
    for (size_t i = 0; i < count; ++i) {
        if (to[i].key.get() != want[i].key.get() || to[i].value.has_object() || values[i].has_object()) return false;
    }
    // Scalars over scalars: nothing to release, nothing left to drop.
    for (size_t i = 0; i < count; ++i) new (&to[i].value) Value(std::move(values[i]));
    record->nesting = 2;
    drop_moved_from(vm.stack, count);
    return true;
}

std::optional<Value> site_struct_of(const StructSite& site, std::span<Value> values) {
    if (values.size() != site.entry_of.size()) return std::nullopt;
    Ref<RecordObject> record = new_site_record(site);
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t entry = site.entry_of[i];
        if (entry != kDroppedField) record->fields.value_at(entry) = std::move(values[i]);
    }
    uint16_t nesting = counted_record_nesting(*record);
    if (nesting == 0) return std::nullopt;
    record->nesting = nesting;
    return Value::from_object(ValueTag::Struct, std::move(record));
}

Flow op_make_struct(Vm& vm, const Instruction& ins) {
    if (ins.c && ins.c <= vm.chunk->struct_sites.size()) {
        return make_struct_at_site(vm, vm.chunk->struct_sites[ins.c - 1]);
    }
    const BytecodeChunk& chunk = *vm.chunk->chunk;
    const std::vector<StrRef>& fields = chunk.list(ins);
    if (vm.stack.size() < fields.size()) {
        vm.stack.clear();
        return vm.abort_with("Stack underflow");
    }
    DictMap map;
    map.reserve(fields.size());
    // Values sit in field order; the last of two equal names wins.
    size_t base = vm.stack.size() - fields.size();
    for (size_t i = 0; i < fields.size(); ++i) map.insert_or_assign(fields[i], std::move(vm.stack[base + i]));
    vm.shrink_stack(base);
    return push_new_collection(vm, value_struct(chunk.text(ins), std::move(map)), "building struct value");
}

// The parts of a destructured array as `match_pattern` binds them; the
// value and the position are on top, the part replaces them.
Flow pattern_item(Vm& vm) {
    size_t n = vm.stack.size();
    const Value& value = vm.stack[n - 2];
    auto at = static_cast<uint64_t>(vm.stack[n - 1].as_int());
    Value item = value.is(ValueTag::Array) && at < value.items().size() ? value.items()[at] : Value::null();
    vm.stack.pop_back();
    vm.stack.back() = std::move(item);
    return Flow::Next;
}

Flow pattern_rest(Vm& vm) {
    size_t n = vm.stack.size();
    const Value& value = vm.stack[n - 2];
    auto at = static_cast<uint64_t>(vm.stack[n - 1].as_int());
    std::vector<Value> rest;
    if (value.is(ValueTag::Array) && value.items().size() > at) {
        rest.assign(value.items().begin() + static_cast<ptrdiff_t>(at), value.items().end());
    }
    vm.stack.pop_back();
    vm.stack.back() = value_array(std::move(rest));
    return Flow::Next;
}

// `a?.name`: the object and the name on top, what it reads replaces them.
Flow optional_field(Vm& vm) {
    size_t n = vm.stack.size();
    Value found = optional_field_of(vm.stack[n - 2], vm.stack[n - 1].text());
    vm.stack.pop_back();
    vm.stack.back() = std::move(found);
    return Flow::Next;
}

// `Enum::Variant(a, b)`: the arguments become the fields $0, $1, ... of a
// tagged value, as the interpreter builds it; the name comes last.
Flow make_tagged(Vm& vm, std::vector<Value> args) {
    if (args.empty() || !args.back().is(ValueTag::Str)) return vm.abort_with("Missing tag name");
    std::string tag = args.back().text();
    args.pop_back();
    DictMap fields;
    fields.reserve(args.size());
    for (size_t i = 0; i < args.size(); ++i) dict_insert(fields, "$" + std::to_string(i), std::move(args[i]));
    return push_new_collection(vm, value_tagged(std::move(tag), std::move(fields)), "building tagged value");
}

// `struct S { ... }`: the definition S's name is bound to, from the name,
// the field names, whether it is a global and a name and value per method,
// as the compiler lays them out. A global is declared here, replacing any
// binding of the name in its scope, as the interpreter's declaration does.
Flow make_struct_def(Vm& vm, std::vector<Value> args) {
    if (args.size() < 3 || args.size() % 2 == 0 || !args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Array) ||
        !args[2].is(ValueTag::Bool)) {
        return vm.abort_with("Malformed struct definition");
    }
    std::vector<std::string> field_names;
    for (const Value& field : args[1].items()) field_names.push_back(field.text());
    DictMap methods;
    for (size_t i = 3; i + 1 < args.size(); i += 2) dict_insert(methods, args[i].text(), std::move(args[i + 1]));
    Value definition = value_struct_def(args[0].text(), std::move(field_names), std::move(methods));
    if (args[2].as_bool()) {
        std::lock_guard lock(vm.globals->mutex);
        vm.globals->environment.define(args[0].text(), definition, BindingKind::Mutable);
    }
    vm.stack.push_back(std::move(definition));
    return Flow::Next;
}

Flow op_match_pattern(Vm& vm, const Instruction& ins) {
    const ChunkRuntime& runtime = *vm.chunk;
    const std::vector<Constant>& constants = runtime.chunk->constants;
    if (ins.a >= constants.size()) return vm.abort_with("Invalid constant index");
    const Constant& constant = constants[ins.a];
    if (constant.kind() != Constant::Kind::Pattern) return vm.abort_with("Expected pattern constant");
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    Value value = vm.stack.back();
    bool fits = match_pattern(vm, std::get<Pattern>(constant.value), value, ins.kind);
    vm.stack.push_back(Value::from_bool(fits));
    return Flow::Next;
}

namespace {

// A tag's fields after its first bind by name as binding_1, binding_2, ...
// for as long as the tag has them.
void bind_further_fields(Vm& vm, const Value& value, std::string_view binding) {
    if (!value.is(ValueTag::Tagged)) return;
    const RecordObject& record = value.payload<RecordObject>();
    for (size_t i = 1;; ++i) {
        const Value* field = record.fields.find("$" + std::to_string(i));
        if (!field) return;
        Value copy = *field;
        bind_pattern_name(vm, std::string(binding) + "_" + std::to_string(i), std::move(copy), BindingKind::Mutable);
    }
}

// The compiler asked for `count` further fields: the pairs (field or
// Null, whether there was one) from the last to the first, below the
// binding's own pair.
void push_further_fields(Vm& vm, size_t count, bool bound) {
    std::vector<Value> fields(count);
    std::vector<bool> has(count, false);
    const Value& value = vm.stack.back();
    if (bound && value.is(ValueTag::Tagged)) {
        const RecordObject& record = value.payload<RecordObject>();
        for (size_t i = 0; i < count; ++i) {
            const Value* field = record.fields.find("$" + std::to_string(i + 1));
            if (!field) break;
            fields[i] = *field;
            has[i] = true;
        }
    }
    for (size_t i = count; i-- > 0;) {
        vm.stack.push_back(has[i] ? std::move(fields[i]) : Value::null());
        vm.stack.push_back(Value::from_bool(has[i]));
    }
}

}  // namespace

// With b set the binding goes to a slot the compiler stores it in: on a
// match it pushes the bound value (or Null) and whether there was one, then
// the match's Bool; the value below them stays.
Flow op_match_case_pattern(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    const Value& value = vm.stack.back();
    const BytecodeChunk& chunk = *vm.chunk->chunk;
    std::string_view name;
    std::string_view binding;
    if (ins.c && ins.c <= chunk.names.size() && ins.d <= chunk.names.size()) {
        // The compiler split the text: the name and the binding by index.
        name = chunk.names[ins.c - 1]->text;
        if (ins.d) binding = chunk.names[ins.d - 1]->text;
    } else {
        std::string_view text = chunk.text(ins);
        name = trimmed(text);
        size_t open = text.find('(');
        if (open != std::string_view::npos && !text.empty() && text.back() == ')') {
            name = trimmed(text.substr(0, open));
            binding = trimmed(text.substr(open + 1, text.size() - open - 2));
        }
    }
    std::optional<Value> bound;
    bool matches = case_matches(value, name, bound);
    if (ins.b > 1 && matches) [[unlikely]] {
        push_further_fields(vm, ins.b - 1, !binding.empty() && bound);
    } else if (matches && !binding.empty() && bound && value.is(ValueTag::Tagged)) [[unlikely]] {
        bind_further_fields(vm, vm.stack.back(), binding);
    }
    if (ins.b && matches) {
        bool has = !binding.empty() && bound;
        vm.stack.push_back(has ? std::move(*bound) : Value::null());
        vm.stack.push_back(Value::from_bool(has));
    } else if (matches && !binding.empty() && bound) {
        bind_pattern_name(vm, binding, std::move(*bound), BindingKind::Mutable);
    }
    vm.stack.push_back(Value::from_bool(matches));
    return Flow::Next;
}

}  // namespace zorv
