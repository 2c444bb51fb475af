// Script values bound as MySQL statement parameters, and the typed cells of
// the binary result protocol turned back into script values.
#include <mysql.h>

#include <cstdio>
#include <cstring>
#include <limits>

#include "interpreter/native_functions/database/mysql.hpp"
#include "interpreter/value_display.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// ---- parameters --------------------------------------------------------------------

// The storage one parameter's bind points into; it must stay put until the
// statement has executed.
struct ParamCell {
    long long integer = 0;
    double real = 0;
    signed char tiny = 0;
    std::string bytes;
    unsigned long length = 0;
};

// Fills one bind from one value; a Secret is refused, never sent.
Status<std::string> bind_param(const Value& value, size_t position, ParamCell& cell, MYSQL_BIND& bind) {
    auto bind_bytes = [&](enum_field_types type, std::string bytes) {
        cell.bytes = std::move(bytes);
        cell.length = cell.bytes.size();
        bind.buffer_type = type;
        bind.buffer = cell.bytes.data();
        bind.buffer_length = cell.length;
        bind.length = &cell.length;
    };
    switch (value.tag()) {
        case ValueTag::Int:
            cell.integer = value.as_int();
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &cell.integer;
            return Unit{};
        case ValueTag::Float:
            cell.real = value.as_float();
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = &cell.real;
            return Unit{};
        case ValueTag::Bool:
            cell.tiny = value.as_bool() ? 1 : 0;
            bind.buffer_type = MYSQL_TYPE_TINY;
            bind.buffer = &cell.tiny;
            return Unit{};
        case ValueTag::Null: bind.buffer_type = MYSQL_TYPE_NULL; return Unit{};
        case ValueTag::Str: bind_bytes(MYSQL_TYPE_STRING, value.text()); return Unit{};
        case ValueTag::Bytes: {
            const auto& raw = value.payload<BytesObject>().bytes;
            bind_bytes(MYSQL_TYPE_BLOB, std::string(raw.begin(), raw.end()));
            return Unit{};
        }
        case ValueTag::Secret: return fail(secret_parameter_error(position));
        default: {
            auto text = value_to_display_string(value);
            if (!text) return fail(std::move(text).error());
            bind_bytes(MYSQL_TYPE_STRING, std::move(text).value());
            return Unit{};
        }
    }
}

// ---- cells -------------------------------------------------------------------------

enum class CellKind : uint8_t { Integer, Float32, Float64, Temporal, Text, Binary };

// How a column is fetched, from its metadata.
CellKind cell_kind(const MYSQL_FIELD& field) {
    switch (field.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR: return CellKind::Integer;
        case MYSQL_TYPE_FLOAT: return CellKind::Float32;
        case MYSQL_TYPE_DOUBLE: return CellKind::Float64;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_TIME: return CellKind::Temporal;
        // Byte strings of the binary character set are data, not text.
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB: return field.charsetnr == 63 ? CellKind::Binary : CellKind::Text;
        case MYSQL_TYPE_GEOMETRY: return CellKind::Binary;
        // Decimals, JSON, bit fields and whatever else has a byte form.
        default: return CellKind::Text;
    }
}

// Byte strings start in a buffer this size at most and grow to fit.
constexpr unsigned long kInitialByteBuffer = 1024;

// One result column: its bind and the storage behind it.
struct Column {
    CellKind kind = CellKind::Text;
    bool is_unsigned = false;
    long long integer = 0;
    float real32 = 0;
    double real64 = 0;
    MYSQL_TIME time{};
    std::string bytes;
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
};

void prepare_bind(const MYSQL_FIELD& field, Column& column, MYSQL_BIND& bind) {
    column.kind = cell_kind(field);
    bind.is_null = &column.is_null;
    bind.length = &column.length;
    bind.error = &column.error;
    switch (column.kind) {
        case CellKind::Integer:
            column.is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &column.integer;
            bind.is_unsigned = column.is_unsigned;
            return;
        case CellKind::Float32:
            bind.buffer_type = MYSQL_TYPE_FLOAT;
            bind.buffer = &column.real32;
            return;
        case CellKind::Float64:
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = &column.real64;
            return;
        case CellKind::Temporal:
            bind.buffer_type = field.type;
            bind.buffer = &column.time;
            bind.buffer_length = sizeof column.time;
            return;
        case CellKind::Text:
        case CellKind::Binary:
            column.bytes.resize(std::max<unsigned long>(1, std::min<unsigned long>(field.length, kInitialByteBuffer)));
            bind.buffer_type = MYSQL_TYPE_BLOB;
            bind.buffer = column.bytes.data();
            bind.buffer_length = column.bytes.size();
            return;
    }
}

// "YYYY-MM-DD HH:MM:SS.ffffff"; a TIME as "[-]Dd HH:MM:SS.ffffff".
std::string temporal_text(const MYSQL_TIME& t, enum_field_types type) {
    char out[64];
    if (type == MYSQL_TYPE_TIME) {
        unsigned long long hours = static_cast<unsigned long long>(t.day) * 24 + t.hour;
        std::snprintf(out, sizeof out, "%s%llud %02llu:%02u:%02u.%06lu", t.neg ? "-" : "", hours / 24, hours % 24,
                      t.minute, t.second, t.second_part);
    } else {
        std::snprintf(out, sizeof out, "%04u-%02u-%02u %02u:%02u:%02u.%06lu", t.year, t.month, t.day, t.hour, t.minute,
                      t.second, t.second_part);
    }
    return out;
}

// A byte string longer than its buffer: grow the buffer to fit, read the
// whole cell again, and keep the larger buffer bound for the later rows.
Status<std::string> fetch_whole_cell(MYSQL_STMT* stmt, std::vector<MYSQL_BIND>& binds, Column& column,
                                     unsigned index) {
    column.bytes.resize(column.length);
    MYSQL_BIND& bind = binds[index];
    bind.buffer = column.bytes.data();
    bind.buffer_length = column.bytes.size();
    if (mysql_stmt_fetch_column(stmt, &bind, index, 0) != 0) return fail(std::string(mysql_stmt_error(stmt)));
    if (mysql_stmt_bind_result(stmt, binds.data()) != 0) return fail(std::string(mysql_stmt_error(stmt)));
    return Unit{};
}

Value cell_value(const Column& column, enum_field_types type) {
    if (column.is_null) return Value::null();
    switch (column.kind) {
        case CellKind::Integer: {
            if (column.is_unsigned && static_cast<unsigned long long>(column.integer) >
                                          static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
                return value_string_from_owned(std::to_string(static_cast<unsigned long long>(column.integer)));
            }
            return Value::from_int(column.integer);
        }
        case CellKind::Float32: return Value::from_float(column.real32);
        case CellKind::Float64: return Value::from_float(column.real64);
        case CellKind::Temporal: return value_string_from_owned(temporal_text(column.time, type));
        case CellKind::Binary: {
            const auto* start = reinterpret_cast<const uint8_t*>(column.bytes.data());
            return value_bytes(std::vector<uint8_t>(start, start + column.length));
        }
        case CellKind::Text: {
            std::string_view text(column.bytes.data(), column.length);
            if (!is_valid_utf8(text)) return Value::null();
            return value_string_from_str(text);
        }
    }
    return Value::null();
}

}  // namespace

// A prepared statement's placeholder count against the values given.
std::optional<std::string> count_mismatch(MYSQL_STMT* stmt, size_t given) {
    unsigned long takes = mysql_stmt_param_count(stmt);
    if (takes == given) return std::nullopt;
    return "parameter count mismatch: the statement takes " + std::to_string(takes) + ", " + std::to_string(given) +
           " given";
}

// With parameters the prepare and the execute go out together (one round
// trip instead of two) and the server checks the parameter count. Without,
// the statement is prepared first, so placeholders left unbound are
// reported by the client instead of reaching the server as a short packet.
Status<std::string> mysql_prepare_and_execute(MYSQL_STMT* stmt, std::string_view sql,
                                              std::optional<std::span<const Value>> params) {
    if (!params || params->empty()) {
        if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) return fail(std::string(mysql_stmt_error(stmt)));
        if (params) {
            if (auto mismatch = count_mismatch(stmt, 0)) return fail(std::move(*mismatch));
        }
        if (mysql_stmt_execute(stmt) != 0) return fail(std::string(mysql_stmt_error(stmt)));
        return Unit{};
    }
    std::vector<ParamCell> cells(params->size());
    std::vector<MYSQL_BIND> binds(params->size());
    for (size_t i = 0; i < params->size(); ++i) {
        std::memset(&binds[i], 0, sizeof binds[i]);
        if (auto bound = bind_param((*params)[i], i + 1, cells[i], binds[i]); !bound) return bound;
    }
    unsigned int count = static_cast<unsigned int>(binds.size());
    if (mysql_stmt_attr_set(stmt, STMT_ATTR_PREBIND_PARAMS, &count) != 0 ||
        mysql_stmt_bind_param(stmt, binds.data()) != 0 ||
        mariadb_stmt_execute_direct(stmt, sql.data(), sql.size()) != 0) {
        return fail(std::string(mysql_stmt_error(stmt)));
    }
    return Unit{};
}

Result<Value, std::string> mysql_collect_rows(MYSQL_STMT* stmt) {
    MYSQL_RES* metadata = mysql_stmt_result_metadata(stmt);
    if (!metadata) {
        if (mysql_stmt_errno(stmt) != 0) return fail(std::string(mysql_stmt_error(stmt)));
        return value_array({});
    }
    unsigned count = mysql_num_fields(metadata);
    MYSQL_FIELD* fields = mysql_fetch_fields(metadata);
    std::vector<Column> columns(count);
    std::vector<MYSQL_BIND> binds(count);
    std::vector<StrRef> names;
    names.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        std::memset(&binds[i], 0, sizeof binds[i]);
        prepare_bind(fields[i], columns[i], binds[i]);
        names.push_back(make_text(lossy_utf8_text(std::string_view(fields[i].name, fields[i].name_length))));
    }
    std::vector<enum_field_types> types(count);
    for (unsigned i = 0; i < count; ++i) types[i] = fields[i].type;
    mysql_free_result(metadata);
    if (count > 0 && mysql_stmt_bind_result(stmt, binds.data()) != 0) return fail(std::string(mysql_stmt_error(stmt)));
    std::vector<Value> rows;
    for (;;) {
        int rc = mysql_stmt_fetch(stmt);
        if (rc == MYSQL_NO_DATA) break;
        if (rc == 1) return fail(std::string(mysql_stmt_error(stmt)));
        DictMap row;
        for (unsigned i = 0; i < count; ++i) {
            Column& column = columns[i];
            bool byte_string = column.kind == CellKind::Text || column.kind == CellKind::Binary;
            if (byte_string && !column.is_null && column.length > binds[i].buffer_length) {
                if (auto whole = fetch_whole_cell(stmt, binds, column, i); !whole) return fail(std::move(whole).error());
            }
            // A later column of the same name replaces the earlier one.
            row.insert_or_assign(names[i], cell_value(column, types[i]));
        }
        rows.push_back(Value::new_dict(std::move(row)));
    }
    return value_array(std::move(rows));
}

}  // namespace zorv
