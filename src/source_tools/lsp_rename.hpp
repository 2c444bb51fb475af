#pragma once
// Rename of the identifier under a cursor within one text: every
// occurrence that resolves to the same declaration gets the new name.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace zorv {

struct RenameEdit {
    uint64_t line = 0;
    uint64_t column = 0;  // first character, in characters
    std::string old_name;
    std::string new_name;
    bool operator==(const RenameEdit&) const = default;
};

struct RenameResult {
    std::vector<RenameEdit> edits;
    std::string updated_source;
    bool operator==(const RenameResult&) const = default;
};

// 1-based line and column in characters; the failure is the message shown.
Result<RenameResult, std::string> rename_symbol(std::string_view text, uint64_t line, uint64_t column,
                                                std::string_view new_name);

}  // namespace zorv
