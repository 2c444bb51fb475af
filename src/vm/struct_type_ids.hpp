#pragma once
// Numbers for struct type names, one per name across the process, so a
// memo of a type is checked as one compare rather than a text's.
#include <cstdint>
#include <string_view>

namespace zorv {

// The name's number, 1 and up; 0 once the numbers run out (the caller
// then compares names).
uint16_t struct_type_id(std::string_view name);

}  // namespace zorv
