#pragma once
// CSV text and URI components: the bodies of parse_csv, to_csv,
// encode_uri_component and decode_uri_component.
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// Every byte outside A-Z, a-z, 0-9 and - . _ ~ as %XX (upper-case digits).
std::string encode_uri_component_value(std::string_view text);

// %XX escapes (either case) back to bytes; "+" stays "+". The result must
// be UTF-8.
Result<std::string, std::string> decode_uri_component_value(std::string_view text);

// Comma-separated text with a header record into an Array of Dicts, one per
// data record, cells typed as Int, Float or Str.
Result<Value, std::string> parse_csv_text(std::string_view text);

// One (column name, cell) pair of a row; both refer into the row itself.
struct CsvColumn {
    std::string_view name;
    const Value* cell;
};

// The entries of a Dict or FixedDict row in byte order of their names.
Result<std::vector<CsvColumn>, std::string> csv_row_columns(const Value& row);

// The whole to_csv body: the first row's names as the header, then every
// row, each record ended by LF.
Result<std::string, std::string> write_csv_rows(const Value& rows);

}  // namespace zorv
