#pragma once
// Pieces shared by the two JSON readers behind parse_json_text: the fast
// reader for well-formed documents and the full reader, which also words
// every fault.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interpreter/value.hpp"

namespace zorv {

// Member names seen in one document, shared by every object that uses them:
// records of one shape then hold one key text per name (with its hash
// computed once) instead of a copy per object.
class JsonKeyTexts {
public:
    StrRef get(std::string_view name);

private:
    static constexpr size_t kMaxSharedLength = 64;
    static constexpr size_t kMaxShared = 4096;
    DictMap texts_;
};

// A Dict of the members in byte order of their names, a repeated name
// keeping the value written last. The list is left in an unspecified state.
Value json_object_value(std::vector<std::pair<StrRef, Value>>& members);

// The value of a well-formed document all of whose values lie within the
// depth limit; nothing otherwise, and the full reader then finds the fault.
std::optional<Value> read_json_fast(std::string_view text);

}  // namespace zorv
