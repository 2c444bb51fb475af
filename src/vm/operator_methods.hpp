#pragma once
// The VM's cache of struct operator methods ("Type.op_eq" and the like),
// and the test `node == null` asks of it each time it runs: inline, so
// that comparing a struct with null in a loop costs no call.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "vm/handlers.hpp"

namespace zorv {

// One object per name in the whole program: the cache tells methods apart
// by address.
inline constexpr char kOpEqName[] = "op_eq";
inline constexpr char kOpNeName[] = "op_ne";
inline constexpr std::string_view kOpEq{kOpEqName};
inline constexpr std::string_view kOpNe{kOpNeName};

// The number a method name's slot comes from: the letters after "op_",
// which tell the thirteen operator names apart in sixteen slots, and not
// the name's address, so one type's operators never share a slot wherever
// the linker places the names. A constant name's number is a constant.
constexpr size_t operator_name_code(std::string_view method) noexcept {
    size_t code = method.size();
    if (code >= 5) code += static_cast<unsigned char>(method[3]) * 13u + static_cast<unsigned char>(method[4]) * 9u;
    return code;
}
inline constexpr size_t kOpEqCode = operator_name_code(kOpEq);
inline constexpr size_t kOpNeCode = operator_name_code(kOpNe);

// The global "Type.method", through the VM's cache while no other thread
// can reach the globals.
inline Vm::OperatorMethodSlot& operator_slot_at(Vm& vm, const std::string& type, size_t code) {
    return vm.operator_methods[(code ^ type.size()) % vm.operator_methods.size()];
}

inline Vm::OperatorMethodSlot& operator_slot(Vm& vm, const std::string& type, std::string_view method) {
    return operator_slot_at(vm, type, operator_name_code(method));
}

// Equal texts, compared by overlapping word loads without a call: type
// names are short.
[[gnu::always_inline]] inline bool same_short_text(const std::string& a, const std::string& b) {
    size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    auto word_at = [](const char* p, size_t at) {
        uint64_t w;
        std::memcpy(&w, p + at, sizeof w);
        return w;
    };
    auto half_at = [](const char* p, size_t at) {
        uint32_t w;
        std::memcpy(&w, p + at, sizeof w);
        return w;
    };
    if (n >= 8) {
        for (size_t at = 0; at + 8 < n; at += 8) {
            if (word_at(x, at) != word_at(y, at)) return false;
        }
        return word_at(x, n - 8) == word_at(y, n - 8);
    }
    if (n >= 4) return half_at(x, 0) == half_at(y, 0) && half_at(x, n - 4) == half_at(y, n - 4);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return false;
    }
    return true;
}

// Whether the cache already knows the type has no such method: most
// structs define no operators.
[[gnu::always_inline]] inline bool known_missing(Vm& vm, const std::string& type, std::string_view method,
                                                 size_t code) {
    const Vm::OperatorMethodSlot& slot = operator_slot_at(vm, type, code);
    return !slot.binding && slot.method == method.data() &&
           slot.epoch == vm.globals->environment.structure_epoch() && same_short_text(slot.type, type) &&
           globals_private(vm);
}

[[gnu::always_inline]] inline bool known_missing(Vm& vm, const std::string& type, std::string_view method) {
    return known_missing(vm, type, method, operator_name_code(method));
}

// The method the cache already found for the type, or null: the loop's
// operator calls read it where the binding holds it.
[[gnu::always_inline]] inline const Value* known_method(Vm& vm, const std::string& type, std::string_view method) {
    const Vm::OperatorMethodSlot& slot = operator_slot(vm, type, method);
    bool known = slot.binding && slot.method == method.data() &&
                 slot.epoch == vm.globals->environment.structure_epoch() && same_short_text(slot.type, type) &&
                 globals_private(vm);
    return known ? &slot.binding->value : nullptr;
}

// The cache's answer for a struct type the memo below does not hold, which
// it then holds; out of line, so the memo's hit stays small.
[[gnu::noinline]] inline bool struct_type_lacks_equality(Vm& vm, const RecordObject& record, bool negate) {
    bool missing = negate ? known_missing(vm, record.name, kOpNe, kOpNeCode)
                          : known_missing(vm, record.name, kOpEq, kOpEqCode);
    if (missing && record.type_id) {
        vm.plain_equality_type[negate] = record.type_id;
        vm.plain_equality_epoch[negate] = vm.globals->environment.structure_epoch();
    }
    return missing;
}

// Whether `left == x` (`!=` when negated) is answered without an operator
// method: left is no struct, or its type is already known to lack one.
inline bool equality_needs_no_method(Vm& vm, const Value& left, bool negate) {
    if (!left.is(ValueTag::Struct)) return true;
    const RecordObject& record = left.payload<RecordObject>();
    if (record.type_id && record.type_id == vm.plain_equality_type[negate] &&
        vm.plain_equality_epoch[negate] == vm.globals->environment.structure_epoch() && globals_private(vm)) {
        return true;
    }
    return struct_type_lacks_equality(vm, record, negate);
}

}  // namespace zorv
