/*
 * Carries script values across the PostgreSQL boundary in both directions. Going out, each value
 * becomes a tagged SqlParam; coming back, a text-format result becomes an Array of Dicts, or a
 * single integer for the one-value lookup. Cells are decoded by the column type the server
 * reports, and one that does not decode keeps its server text instead of failing the query.
 */
#include <charconv>

#include "interpreter/native_functions/database/rows.hpp"
#include "interpreter/value_display.hpp"

namespace zorv {

Result<std::vector<SqlParam>, std::string> values_to_postgres_params(std::span<const Value> values) {
    // Sized up front, so params[i] belongs to values[i]; a refusal part-way drops the whole list.
    std::vector<SqlParam> params(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const Value& value = values[i];
        SqlParam& param = params[i];
        switch (value.tag()) {
            case ValueTag::Int:
                param.kind = SqlParam::Kind::Integer;
                param.integer = value.as_int();
                break;
            case ValueTag::Float:
                param.kind = SqlParam::Kind::Float;
                param.number = value.as_float();
                break;
            case ValueTag::Bool:
                param.kind = SqlParam::Kind::Boolean;
                param.boolean = value.as_bool();
                break;
            case ValueTag::Null: param.kind = SqlParam::Kind::Null; break;
            case ValueTag::Str:
                param.kind = SqlParam::Kind::Text;
                param.text = value.text();
                break;
            case ValueTag::Bytes: {
                const auto& bytes = value.payload<BytesObject>().bytes;
                param.kind = SqlParam::Kind::Bytes;
                // Bytes share the text field with strings, so kind is what tells raw bytes from
                // text.
                param.text.assign(bytes.begin(), bytes.end());
                break;
            }
            // Needs its own case: the default below would turn the secret into display text and
            // send it. Positions count from 1, so values[2] is reported as 3.
            case ValueTag::Secret: return fail(secret_parameter_error(i + 1));
            default: {
                auto shown = value_to_display_string(value);
                if (!shown) return fail(std::move(shown.error()));
                param.kind = SqlParam::Kind::Text;
                param.text = std::move(*shown);
                break;
            }
        }
    }
    return params;
}

namespace {

// One text-format cell as a script value: integers, floats and booleans
// by their type, bytea as Bytes, every other type as its server text.
Value postgres_cell(const PGresult* rows, int row, int column) {
    // Must come first: PQgetvalue gives an empty string for NULL, which would look like an empty
    // text cell.
    if (PQgetisnull(rows, row, column)) return Value::null();
    const char* text = PQgetvalue(rows, row, column);
    int length = PQgetlength(rows, row, column);
    switch (PQftype(rows, column)) {
        case pg_type::kInt8:
        case pg_type::kInt2:
        case pg_type::kInt4: {
            int64_t number = 0;
            auto [end, error] = std::from_chars(text, text + length, number);
            // The whole cell has to parse: "42" gives the Int 42, while leftover characters or an
            // overflow break out to the text return below.
            if (error == std::errc() && end == text + length) return Value::from_int(number);
            break;
        }
        case pg_type::kFloat4:
        case pg_type::kFloat8: {
            double number = 0;
            auto [end, error] = std::from_chars(text, text + length, number);
            // std::from_chars also reads the server's "NaN" and "Infinity" spellings, so these
            // arrive as floats.
            if (error == std::errc() && end == text + length) return Value::from_float(number);
            break;
        }
        case pg_type::kBool: return Value::from_bool(length == 1 && text[0] == 't');
        case pg_type::kBytea: {
            size_t size = 0;
            // Decodes into a buffer libpq allocates, so \x0aff becomes the two bytes 10 and 255.
            // The buffer is copied and then released with PQfreemem; a null result falls back to
            // the escaped text.
            unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
            if (!raw) break;
            std::vector<uint8_t> bytes(raw, raw + size);
            PQfreemem(raw);
            return value_bytes(std::move(bytes));
        }
        default: break;
    }
    return value_string_from_str(std::string_view(text, static_cast<size_t>(length)));
}

}  // namespace

Value postgres_rows_to_value(const PostgresRows& rows) {
    const PGresult* result = rows.get();
    // A null result counts as zero rows and columns, giving an empty Array.
    int row_count = result ? PQntuples(result) : 0;
    int column_count = result ? PQnfields(result) : 0;
    // The columns' keys, made once and shared by every row.
    std::vector<StrRef> keys;
    keys.reserve(static_cast<size_t>(column_count));
    for (int column = 0; column < column_count; ++column) keys.push_back(make_text(PQfname(result, column)));
    std::vector<Value> dicts;
    dicts.reserve(static_cast<size_t>(row_count));
    for (int row = 0; row < row_count; ++row) {
        DictMap map;
        map.reserve(keys.size());
        // A later column of the same name replaces the earlier one.
        for (int column = 0; column < column_count; ++column) {
            map.insert_or_assign(keys[static_cast<size_t>(column)], postgres_cell(result, row, column));
        }
        dicts.push_back(Value::new_dict(std::move(map)));
    }
    return value_array(std::move(dicts));
}

std::optional<int64_t> postgres_row_get_i64(const PostgresRows& rows) {
    const PGresult* result = rows.get();
    // A NULL first cell also answers none, as does a result without columns.
    if (!result || PQntuples(result) == 0 || PQnfields(result) == 0 || PQgetisnull(result, 0, 0)) return std::nullopt;
    const char* text = PQgetvalue(result, 0, 0);
    int64_t number = 0;
    auto [end, error] = std::from_chars(text, text + PQgetlength(result, 0, 0), number);
    if (error != std::errc()) return std::nullopt;
    return number;
}

}  // namespace zorv
