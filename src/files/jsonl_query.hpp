#pragma once
// A small bounded query over JSON Lines files: an equality filter, an
// optional inner join with a second file, a row cap. One line at a time is
// held besides the result.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

inline constexpr int64_t kJsonlMaxRowsLimit = 100000;
inline constexpr size_t kJsonlLineLimit = 1048576;

struct JsonlQuery {
    std::string path;
    std::string filter_field;             // empty: no filter
    std::optional<Value> filter_equals;   // absent: nothing passes a filter
    int64_t max_rows = 1000;
    std::string join_path;                // empty: no join (then all three are)
    std::string left_field;
    std::string right_field;
};

// The matching rows (or {left, right} records of a join), in file order.
Result<std::vector<Value>, std::string> run_jsonl_query(const JsonlQuery& query);

}  // namespace zorv
