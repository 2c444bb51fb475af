// Index and field reads. Every read pushes a copy: shared containers are
// shared by a reference, never copied element by element.
#include <array>
#include <charconv>
#include <string>

#include "interpreter/image_methods.hpp"
#include "support/debug_form.hpp"
#include "vm/data_ops.hpp"
#include "vm/field_access.hpp"
#include "vm/handlers.hpp"
#include "vm/hashmap_profile.hpp"

namespace zorv {

namespace {

Result<Value, std::string> invalid_index() { return fail(std::string("Invalid index operation")); }

Result<Value, std::string> out_of_bounds(int64_t index) {
    return fail("Index out of bounds: " + std::to_string(index));
}

Result<Value, std::string> missing_key(const Value& index) { return fail(missing_map_key_message(index)); }

}  // namespace

std::optional<size_t> sequence_position(int64_t index, size_t length) {
    if (index < 0) {
        uint64_t back = index == INT64_MIN ? uint64_t{1} << 63 : static_cast<uint64_t>(-index);
        if (back > length) return std::nullopt;
        return length - static_cast<size_t>(back);
    }
    if (static_cast<uint64_t>(index) >= length) return std::nullopt;
    return static_cast<size_t>(index);
}

std::optional<std::string_view> text_character_at(const Value& text_value, int64_t index) {
    const StrObject& shared = text_value.payload<StrObject>();
    std::string_view text = shared.text;
    size_t count = shared.char_count();
    std::optional<size_t> at = sequence_position(index, count);
    if (!at) return std::nullopt;
    if (count == text.size()) return text.substr(*at, 1);
    return char_at_position(text, *at);
}

// Never destroyed, like the immortal texts it holds. Made out of line, so
// a read saves no registers for it.
[[gnu::noinline, gnu::cold]] const std::array<Value, 128>* make_ascii_texts() {
    auto* made = new std::array<Value, 128>;
    for (size_t i = 0; i < made->size(); ++i) {
        char one = static_cast<char>(i);
        (*made)[i] = immortal_text_value(ValueTag::Str, std::string_view(&one, 1));
    }
    return made;
}

namespace {

// The character at a character position of UTF-8 text, as a one-character
// text. The VM's every text read comes here: the position is found in line
// (text_character_at is the same rule for callers that want only the bytes).
Result<Value, std::string> index_text(const Value& text_value, int64_t index) {
    const StrObject& shared = text_value.payload<StrObject>();
    std::string_view text = shared.text;
    size_t count = shared.char_count();
    std::optional<size_t> at = sequence_position(index, count);
    if (!at) return out_of_bounds(index);
    if (count == text.size()) return ascii_char_text(static_cast<unsigned char>(text[*at]));
    return value_string_from_str(char_at_position(text, *at));
}

}  // namespace

const Value* text_keyed_find(const Value& container, std::string_view key) {
    if (container.is(ValueTag::Dict)) return container.dict().find(key);
    const FixedDictObject& fixed = container.payload<FixedDictObject>();
    const std::vector<StrRef>& keys = fixed.keys->keys;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i]->text == key) return i < fixed.values.size() ? &fixed.values[i] : nullptr;
    }
    return nullptr;
}

namespace {

// The entry of a fixed dictionary under a text key, as text_keyed_find
// finds it: a key taken from the dictionary's own key list (its keys walked
// by a loop) is the very text there, so the texts are compared only when
// no key is that one.
const Value* fixed_entry(const FixedDictObject& fixed, const Value& key) {
    const std::vector<StrRef>& keys = fixed.keys->keys;
    const Object* wanted = key.object();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].get() == wanted) return i < fixed.values.size() ? &fixed.values[i] : nullptr;
    }
    std::string_view text = key.text();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i]->text == text) return i < fixed.values.size() ? &fixed.values[i] : nullptr;
    }
    return nullptr;
}

Result<Value, std::string> index_text_keyed(const Value& container, const Value& index) {
    const Value* found = nullptr;
    if (index.is(ValueTag::Str) && container.is(ValueTag::Dict)) {
        // The key text caches its hash, so a constant key hashes once.
        found = container.dict().find_hashed(index.text(), index.payload<StrObject>().hash());
    } else if (index.is(ValueTag::Str)) {
        found = text_keyed_find(container, index.text());
    } else if (index.is(ValueTag::Int)) {
        if (container.is(ValueTag::Dict)) count_hashmap_access(HashMapCounter::GetDictIntKey);
        char digits[24];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, index.as_int());
        found = text_keyed_find(container, std::string_view(digits, static_cast<size_t>(end - digits)));
    } else {
        return invalid_index();
    }
    if (!found) return missing_key(index);
    return *found;
}

// The integer key of an index read from an integer-keyed kind, counting
// Int reads under `counter`; nothing for a missing or non-canonical key.
std::optional<int64_t> int_read_key(const Value& index, HashMapCounter counter) {
    if (index.is(ValueTag::Int)) {
        count_hashmap_access(counter);
        return index.as_int();
    }
    return canonical_int_key(index.text());
}

Result<Value, std::string> index_int_keyed(const Value& container, const Value& index) {
    if (!index.is(ValueTag::Int) && !index.is(ValueTag::Str)) return invalid_index();
    switch (container.tag()) {
        case ValueTag::IntDict: {
            auto key = int_read_key(index, HashMapCounter::GetIntDict);
            const Value* found = key ? container.payload<IntDictObject>().map.find(*key) : nullptr;
            if (!found) return missing_key(index);
            return *found;
        }
        case ValueTag::DenseIntDict: {
            auto key = int_read_key(index, HashMapCounter::GetDenseIntDict);
            const std::vector<Value>& items = container.items();
            if (!key || *key < 0 || static_cast<uint64_t>(*key) >= items.size()) return missing_key(index);
            return items[static_cast<size_t>(*key)];
        }
        case ValueTag::DenseIntDictInt: {
            auto key = int_read_key(index, HashMapCounter::GetDenseIntDictInt);
            const auto& slots = container.payload<DenseIntObject>().slots;
            if (!key || *key < 0 || static_cast<uint64_t>(*key) >= slots.size()) return missing_key(index);
            const std::optional<int64_t>& slot = slots[static_cast<size_t>(*key)];
            return slot ? Value::from_int(*slot) : Value::null();
        }
        default: {
            auto key = int_read_key(index, HashMapCounter::GetDenseIntDictInt);
            const auto& slots = container.payload<DenseIntFullObject>().slots;
            if (!key || *key < 0 || static_cast<uint64_t>(*key) >= slots.size()) return missing_key(index);
            return Value::from_int(slots[static_cast<size_t>(*key)]);
        }
    }
}

}  // namespace

const Value* stack_text_entry(const Vm& vm) {
    size_t n = vm.stack.size();
    if (n < 2) return nullptr;
    const Value& key = vm.stack[n - 1];
    const Value& container = vm.stack[n - 2];
    if (!key.is(ValueTag::Str) || !container.is(ValueTag::Dict)) return nullptr;
    return container.dict().find_hashed(key.text(), key.payload<StrObject>().hash());
}

Result<Value, std::string> vm_index_value(const Value& container, const Value& index) {
    switch (container.tag()) {
        case ValueTag::Array: {
            if (!index.is(ValueTag::Int)) return invalid_index();
            const std::vector<Value>& items = container.items();
            std::optional<size_t> at = sequence_position(index.as_int(), items.size());
            if (!at) return out_of_bounds(index.as_int());
            return items[*at];
        }
        case ValueTag::Str:
            if (!index.is(ValueTag::Int)) return invalid_index();
            return index_text(container, index.as_int());
        case ValueTag::Bytes: {
            if (!index.is(ValueTag::Int)) return invalid_index();
            const std::vector<uint8_t>& bytes = container.payload<BytesObject>().bytes;
            std::optional<size_t> at = sequence_position(index.as_int(), bytes.size());
            if (!at) return out_of_bounds(index.as_int());
            return Value::from_int(bytes[*at]);
        }
        case ValueTag::Dict:
        case ValueTag::FixedDict: return index_text_keyed(container, index);
        case ValueTag::IntDict:
        case ValueTag::DenseIntDict:
        case ValueTag::DenseIntDictInt:
        case ValueTag::DenseIntDictIntFull: return index_int_keyed(container, index);
        default: return invalid_index();
    }
}

namespace {

Flow push_indexed(Vm& vm, const Value& container, const Value& index) {
    // The common case first: an array read inside its bounds.
    if (container.is(ValueTag::Array) && index.is(ValueTag::Int)) {
        const std::vector<Value>& items = container.items();
        uint64_t i = static_cast<uint64_t>(index.as_int());
        if (i < items.size()) {
            vm.stack.push_back(items[i]);
            return Flow::Next;
        }
    }
    // Then a text key present in a dictionary, found as the general read
    // finds it; a missing key takes that read for its error.
    if (index.is(ValueTag::Str) && (container.is(ValueTag::Dict) || container.is(ValueTag::FixedDict))) {
        const Value* found = container.is(ValueTag::Dict)
                                 ? container.dict().find_hashed(index.text(), index.payload<StrObject>().hash())
                                 : fixed_entry(container.payload<FixedDictObject>(), index);
        if (found) {
            vm.stack.push_back(*found);
            return Flow::Next;
        }
    }
    auto element = vm_index_value(container, index);
    if (!element) return vm.end_with(std::move(element).error());
    vm.stack.push_back(std::move(*element));
    return Flow::Next;
}

// Receiver and the native standing for one of its methods.
Flow push_method_pair(Vm& vm, Value object, std::string_view prefix, const std::string& name) {
    vm.stack.push_back(std::move(object));
    vm.stack.push_back(value_native_function(std::string(prefix) + name));
    return Flow::Next;
}

// Whether a field name on a struct named "ArgParser" means the parser's
// method. The name is tested first: most field reads fail at its length.
bool is_arg_parser_method(const RecordObject& record, const std::string& name) {
    bool method = (name.size() == 4 && name == "help") || (name.size() == 5 && name == "parse") ||
                  (name.size() == 12 && name == "add_argument");
    return method && record.name == "ArgParser";
}

bool is_http_server_method(const std::string& name) {
    return name == "route" || name == "start" || name == "listen" || name == "route_upload";
}

// A call of a missing member (the FieldGet that a Call follows) names a
// method, or an export of a module's namespace, as the interpreter does.
std::string missing_field_message(const Vm& vm, const RecordObject& record, const std::string& name) {
    const std::vector<Instruction>& code = vm.chunk->chunk->instructions;
    if (vm.ip >= code.size() || code[vm.ip].op != Opcode::Call) return "Field not found: " + name;
    if (record.name.starts_with("__module_namespace_")) return "Module has no export '" + name + "'";
    return "Unknown method: " + name;
}

// A struct's own field, else the global "Type.field" (its methods). The
// site's cache (null without a site) learns where either was found.
Flow push_struct_field(Vm& vm, Value object, const StrRef& name, FieldCache* cache) {
    const RecordObject& record = object.payload<RecordObject>();
    if (is_arg_parser_method(record, name->text)) {
        return push_method_pair(vm, std::move(object), "__arg_parser_method_", name->text);
    }
    const Value* field = nullptr;
    if (cache) {
        size_t at = find_field(record.fields, *cache, name);
        if (at != kNoField) field = &record.fields.entries()[at].value;
    } else {
        field = record_field(record.fields, name);
    }
    if (field) {
        Value copy = *field;
        vm.stack.push_back(std::move(copy));
        return Flow::Next;
    }
    std::optional<Value> method = struct_method(vm, record, name, cache);
    if (!method) return vm.end_with(missing_field_message(vm, record, name->text));
    vm.stack.push_back(std::move(*method));
    return Flow::Next;
}

}  // namespace

std::optional<Value> struct_method(Vm& vm, const RecordObject& record, const StrRef& name, FieldCache* cache) {
    // Methods are globals named "Type.method"; the name is built in a
    // buffer kept per thread, so a method call allocates nothing here.
    thread_local std::string qualified;
    qualified.assign(record.name);
    qualified += '.';
    qualified += name->text;
    Value method;
    bool found;
    {
        std::lock_guard lock(vm.globals->mutex);
        Environment& globals = vm.globals->environment;
        Binding* bound = globals.find_binding(qualified).binding;
        found = bound != nullptr;
        if (found) method = bound->value;
        if (found && cache) {
            // The entry for another type, still valid, moves beside.
            bool other = cache->method && cache->method_type_id && cache->method_type_id != record.type_id &&
                         cache->method_epoch == globals.structure_epoch();
            if (other) {
                cache->other_method = cache->method;
                cache->other_epoch = cache->method_epoch;
                cache->other_type_id = cache->method_type_id;
            }
            cache->method = bound;
            cache->method_epoch = globals.structure_epoch();
            cache->method_type = record.name;
            cache->method_type_id = record.type_id;
        }
    }
    if (!found) {
        // A struct imported from a module keeps its methods in its definition.
        std::optional<Value> definition = vm.lookup_name(record.name);
        if (definition && definition->is(ValueTag::StructDef)) {
            if (const Value* held = definition->payload<StructDefObject>().methods.find(name->text)) {
                method = *held;
                found = true;
            }
        }
    }
    if (!found) return std::nullopt;
    return method;
}

Flow op_index_get(Vm& vm, const Instruction&) {
    if (vm.stack.size() < 2) {
        vm.stack.clear();
        return vm.abort_with("Stack underflow");
    }
    Value index = std::move(vm.stack.back());
    vm.stack.pop_back();
    Value container = std::move(vm.stack.back());
    vm.stack.pop_back();
    return push_indexed(vm, container, index);
}

namespace {

// `a[i].f` with `a` local: the field is read out of the element where it
// lies, and the FieldGet that follows is skipped. Answers false when the
// element is no plain struct holding the field.
bool push_element_field(Vm& vm, const Value& container, const Value& index) {
    const std::vector<Instruction>& code = vm.chunk->chunk->instructions;
    if (vm.ip >= code.size() || code[vm.ip].op != Opcode::FieldGet) return false;
    if (!container.is(ValueTag::Array) || !index.is(ValueTag::Int)) return false;
    const std::vector<Value>& items = container.items();
    uint64_t i = static_cast<uint64_t>(index.as_int());
    if (i >= items.size() || !items[i].is(ValueTag::Struct)) return false;
    const RecordObject& record = items[i].payload<RecordObject>();
    const StrRef& name = vm.chunk->chunk->names[code[vm.ip].a];
    if (is_arg_parser_method(record, name->text)) return false;
    const Value* field = record_field(record.fields, name);
    if (!field) return false;
    vm.stack.push_back(*field);
    vm.ip += 1;
    return true;
}

}  // namespace

Flow op_index_get_in_place(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    Value index = std::move(vm.stack.back());
    vm.stack.pop_back();
    if (!vm.has_slot_window()) return vm.abort_with("IndexGetInPlace requires call frame");
    if (ins.a >= vm.locals_count) return vm.abort_with("Invalid local slot: " + std::to_string(ins.a));
    // Read through the slot: the element is copied, the container is not.
    const Value& container = vm.locals[ins.a];
    if (push_element_field(vm, container, index)) return Flow::Next;
    return push_indexed(vm, container, index);
}

namespace {

// Whether the instruction after the FieldGet calls what it reads, as a
// method call's code does: only then is a host value's method its
// receiver and function, a pair; a plain read is of a field.
bool method_call_follows(const Vm& vm) {
    const std::vector<Instruction>& code = vm.chunk->chunk->instructions;
    return vm.ip < code.size() && code[vm.ip].op == Opcode::Call;
}

}  // namespace

Flow op_field_get(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    Value object = std::move(vm.stack.back());
    vm.stack.pop_back();
    const StrRef& field = vm.chunk->chunk->names[ins.a];
    const std::string& name = field->text;
    // A dictionary answers a missing entry with Null, but a call of one
    // names a method it does not have, as a struct's does.
    auto push_or_null = [&vm, &name, &object](const Value* found) {
        if (!found && method_call_follows(vm)) [[unlikely]] {
            // `next` without an entry is the iterator consumer's, as for
            // any other receiver.
            if (name == "next") return push_method_pair(vm, std::move(object), "__iterator_method_", name);
            return vm.end_with("Unknown method: " + name);
        }
        vm.stack.push_back(found ? *found : Value::null());
        return Flow::Next;
    };
    switch (object.tag()) {
        case ValueTag::Struct: {
            FieldCache* cache = ins.b ? &vm.chunk->field_caches[ins.b] : nullptr;
            return push_struct_field(vm, std::move(object), field, cache);
        }
        case ValueTag::Dict: return push_or_null(object.dict().find(name));
        case ValueTag::FixedDict: return push_or_null(text_keyed_find(object, name));
        case ValueTag::IntDict: {
            auto key = plain_int_parse(name);
            return push_or_null(key ? object.payload<IntDictObject>().map.find(*key) : nullptr);
        }
        case ValueTag::DenseIntDict: {
            auto key = plain_int_parse(name);
            const std::vector<Value>& items = object.items();
            bool inside = key && *key >= 0 && static_cast<uint64_t>(*key) < items.size();
            return push_or_null(inside ? &items[static_cast<size_t>(*key)] : nullptr);
        }
        case ValueTag::Channel:
            if (!method_call_follows(vm)) break;
            return push_method_pair(vm, std::move(object), "__channel_method_", name);
        case ValueTag::HttpServer:
            if (!method_call_follows(vm)) break;
            if (!is_http_server_method(name)) return vm.end_with("HttpServer has no method '" + name + "'");
            return push_method_pair(vm, std::move(object), "__http_server_method_", name);
        case ValueTag::Image:
            if (!method_call_follows(vm)) return push_or_throw(vm, image_field(object, name));
            return push_method_pair(vm, std::move(object), "__image_method_", name);
        default:
            // Any other receiver answers a call of `next` as the iterator
            // consumer.
            if (name == "next" && method_call_follows(vm)) {
                return push_method_pair(vm, std::move(object), "__iterator_method_", name);
            }
            break;
    }
    return vm.end_with("Cannot access field or method '" + name + "' on non-struct value");
}

}  // namespace zorv
