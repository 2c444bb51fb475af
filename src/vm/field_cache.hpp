#pragma once
// What a field instruction remembers between runs of its site: where it
// last found its field in a struct's table and which global a method read
// resolved to; and, per struct literal site, the table built once.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/value.hpp"

namespace zorv {

struct Binding;

// The field names an "ArgParser" struct answers with a method.
bool is_arg_parser_method_name(std::string_view name);

// One FieldGet or FieldSet site, or a fused run holding one. Site 0 of a
// chunk is never filled: instructions without a site refer to it.
// A power of two in size, so a site's index is a shift.
struct alignas(128) FieldCache {
    // The key object last found at `position`, held so that its address
    // cannot come back as another text's while the cache points at it.
    StrRef key;
    uint32_t position = 0;
    // The field name is one an "ArgParser" struct answers with a method.
    bool arg_parser_name = false;
    // The type number of `method_type` (0: none), so that a method call
    // compares one number, not the type's name, on each call.
    uint16_t method_type_id = 0;
    // A read that found no field: the binding of "Type.name" for structs
    // named `method_type`, valid while the globals' epoch stays the same.
    Binding* method = nullptr;
    uint64_t method_epoch = 0;
    std::string method_type;
    // The method found before it for another type number, kept beside it:
    // a call site whose receivers take turns between two types then looks
    // neither up again by name.
    Binding* other_method = nullptr;
    uint64_t other_epoch = 0;
    uint16_t other_type_id = 0;
};

// One MakeStruct site: the field table with Null values, and the entry
// each source field fills (kDroppedField for a repeated name's earlier
// places: its last value wins).
struct StructSite {
    std::string type_name;
    uint16_t type_id = 0;  // struct_type_id of the name
    DictMap prototype;
    std::vector<uint32_t> entry_of;
    // No name repeated: source field i fills entry i.
    bool in_order = true;
};
inline constexpr uint32_t kDroppedField = UINT32_MAX;

}  // namespace zorv
