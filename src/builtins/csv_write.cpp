// Writing CSV text from an array of dictionaries: the first row's names,
// sorted, are the columns; later rows may lack a column but never add one.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "builtins/csv_uri.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

std::string not_dictionaries() { return "CSV requires array of dictionaries"; }

bool column_less(const CsvColumn& a, const CsvColumn& b) { return a.name < b.name; }

// Shortest text that reads back as the same number, never in exponent form.
void append_float_cell(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "inf" : "-inf";
        return;
    }
    char buf[400];  // the longest fixed form of a double is about 330 bytes
    auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
    out.append(buf, end);
}

// The text of one cell, or a failure for a value that is not a scalar.
Status<std::string> append_cell_text(std::string& out, const Value* cell) {
    if (cell == nullptr) return Unit{};
    switch (cell->tag()) {
        case ValueTag::Null: return Unit{};
        case ValueTag::Int: {
            char buf[24];
            auto end = std::to_chars(buf, buf + sizeof buf, cell->as_int()).ptr;
            out.append(buf, end);
            return Unit{};
        }
        case ValueTag::Float: append_float_cell(out, cell->as_float()); return Unit{};
        case ValueTag::Str: out += cell->text(); return Unit{};
        case ValueTag::Secret: out += "***"; return Unit{};
        case ValueTag::Bool: out += cell->as_bool() ? "true" : "false"; return Unit{};
        default: return fail(std::string("CSV cells must be scalar values"));
    }
}

bool needs_quotes(std::string_view field) { return field.find_first_of(",\"\r\n") != std::string_view::npos; }

// Appends the record's fields, quoting where needed; a record that would
// produce no bytes at all is written as "" so that it is not an empty line.
void append_record(std::string& out, const std::vector<std::string>& fields) {
    size_t start = out.size();
    for (size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) out.push_back(',');
        const std::string& field = fields[k];
        if (!needs_quotes(field)) {
            out += field;
            continue;
        }
        out.push_back('"');
        for (char c : field) {
            if (c == '"') out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
    }
    if (out.size() == start) out += "\"\"";
    out.push_back('\n');
}

// The cells of one row in column order; columns and row entries are both
// sorted, so one merge walk finds each cell and any extra name.
Status<std::string> row_cells(const std::vector<CsvColumn>& columns, const std::vector<CsvColumn>& entries,
                              std::vector<std::string>& cells) {
    size_t e = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
        if (e < entries.size() && entries[e].name < columns[c].name) break;  // a name no column has
        const Value* cell = nullptr;
        if (e < entries.size() && entries[e].name == columns[c].name) cell = entries[e++].cell;
        cells[c].clear();
        auto written = append_cell_text(cells[c], cell);
        if (!written) return written;
    }
    if (e < entries.size()) return fail(std::string("CSV row contains a column absent from the first row"));
    return Unit{};
}

}  // namespace

Result<std::vector<CsvColumn>, std::string> csv_row_columns(const Value& row) {
    std::vector<CsvColumn> columns;
    if (row.is(ValueTag::Dict)) {
        columns.reserve(row.dict().size());
        for (const auto& entry : row.dict()) columns.push_back({entry.key->text, &entry.value});
    } else if (row.is(ValueTag::FixedDict)) {
        const auto& fixed = row.payload<FixedDictObject>();
        columns.reserve(fixed.entry_count());
        for (size_t i = 0; i < fixed.entry_count(); ++i) columns.push_back({fixed.keys->keys[i]->text, &fixed.values[i]});
    } else {
        return fail(not_dictionaries());
    }
    std::stable_sort(columns.begin(), columns.end(), column_less);
    return columns;
}

Result<std::string, std::string> write_csv_rows(const Value& rows) {
    if (!rows.is(ValueTag::Array)) return fail(not_dictionaries());
    const std::vector<Value>& items = rows.items();
    if (items.empty()) return fail(std::string("CSV requires non-empty array"));
    auto first = csv_row_columns(items[0]);
    if (!first) return fail(std::move(first).error());
    const std::vector<CsvColumn>& columns = first.value();

    std::string out;
    std::vector<std::string> fields(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) fields[c] = std::string(columns[c].name);
    append_record(out, fields);
    for (const Value& row : items) {
        auto entries = csv_row_columns(row);
        if (!entries) return fail(std::move(entries).error());
        auto cells = row_cells(columns, entries.value(), fields);
        if (!cells) return fail(std::move(cells).error());
        append_record(out, fields);
    }
    if (!is_valid_utf8(out)) return fail(std::string("CSV encoding error: a name or cell is not valid UTF-8"));
    return out;
}

}  // namespace zorv
