/*
 * Runs the script's SQLite work: opening, querying, executing, transaction statements and closing.
 * A query or execute first refuses secrets, then compiles exactly one statement, binds its
 * parameters and steps it; the public functions put a prefix on the engine's text, except for
 * transaction statements and closing. Connections are opened without the engine's own mutex, so a
 * caller must hold the connection's slot lock around each use. Statements live no longer than the
 * call that prepared them, which leaves nothing pending when the connection is closed.
 */
#include "interpreter/native_functions/database/sqlite.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <limits>
#include <vector>

#include "builtins/csv_uri.hpp"
#include "interpreter/value_display.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

// Owns the engine handle. db is null once sqlite_close has closed it, and the deleter relies on
// that to avoid closing it twice.
struct SqliteConnection {
    sqlite3* db = nullptr;
};

void DatabaseConnectionDeleter::operator()(SqliteConnection* connection) const noexcept {
    // The v2 close suits a destructor, which cannot report failure: with statements still pending,
    // the engine defers the release instead of refusing it.
    if (connection->db) sqlite3_close_v2(connection->db);
    delete connection;
}

namespace {

// Read-write, create, URI names, no engine mutex: the slot lock serialises.
constexpr int kReadWriteFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kReadOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
// Pins the combined values: 0x8000 (no mutex) + 0x40 (URI) + 0x4 (create) + 0x2 (read-write) =
// 0x8046, and 0x8000 + 0x40 + 0x1 (read-only) = 0x8041.
static_assert(kReadWriteFlags == 0x8046 && kReadOnlyFlags == 0x8041);
// How long a statement waits on another connection's lock before the engine gives up with a busy
// error.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kOneStatementOnly = "only one statement may be run per call";

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Copied into a string at once, because the engine's buffer is overwritten by later calls on the
// handle and goes away with it.
std::string engine_error(sqlite3* db) { return sqlite3_errmsg(db); }

// Opens with the flags; the engine's text on failure (the half-open handle
// it leaves is closed here).
Result<SqliteConnectionPtr, std::string> open_with_flags(const std::string& name, int flags) {
    // The engine takes a C string: a NUL would silently open another file.
    if (name.find('\0') != std::string::npos) return fail(std::string("database path contains a NUL byte"));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The handle is null when the engine could not even allocate it; then the text has to come
        // from the result code. The message is taken before the close below, which accepts null.
        std::string error = db ? engine_error(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return fail(std::move(error));
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    SqliteConnectionPtr connection(new SqliteConnection{db});
    return connection;
}

// Whether the text after the first statement holds only whitespace and
// comments; anything else would be silently dropped, or half-run by a
// caller that looped.
bool tail_is_blank(const char* tail, const char* end) {
    // For "SELECT 1; -- done" the tail is " -- done": the space is skipped, the comment runs to
    // the end, and the result is true. A second semicolon is neither space nor comment, so "SELECT
    // 1;;" is refused.
    const char* p = tail;
    while (p < end) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++p;
        } else if (c == '-' && p + 1 < end && p[1] == '-') {
            while (p < end && *p != '\n') ++p;
        } else if (c == '/' && p + 1 < end && p[1] == '*') {
            p += 2;
            while (p < end && !(*p == '*' && p + 1 < end && p[1] == '/')) ++p;
            // Skips the closing pair; an unterminated comment has already run to the end and
            // counts as blank.
            p = p < end ? p + 2 : end;
        } else {
            return false;
        }
    }
    return true;
}

// The stage at which a run failed. sqlite_query picks its message prefix by it, while run_execute
// passes on the text alone.
enum class StepError : uint8_t { Prepare, Bind, Step };
struct SqliteFailure {
    StepError stage;
    std::string text;
};

// Compiles the first statement; a non-blank tail is refused before
// anything runs. A text with no statement at all gives a null statement.
Result<Statement, SqliteFailure> prepare(sqlite3* db, std::string_view sql) {
    // The engine takes the length as an int, so the size is checked before the narrowing cast
    // below.
    if (sql.size() >= static_cast<size_t>(std::numeric_limits<int>::max())) {
        return fail(SqliteFailure{StepError::Prepare, "the SQL text is too long"});
    }
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // The length is passed explicitly because a string_view need not end in a NUL.
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    // Owned before the checks below, so a statement compiled ahead of a refused tail is finalized
    // on return.
    Statement statement(raw);
    if (rc != SQLITE_OK) return fail(SqliteFailure{StepError::Prepare, engine_error(db)});
    if (tail && !tail_is_blank(tail, sql.data() + sql.size())) {
        return fail(SqliteFailure{StepError::Prepare, kOneStatementOnly});
    }
    return statement;
}

// A secret is never sent as data: the first one is refused by its
// 1-based position, before anything is compiled.
std::optional<std::string> refuse_secrets(std::span<const Value> params) {
    // Has to run before bind_params, whose default case would bind a secret as its display text.
    for (size_t i = 0; i < params.size(); ++i) {
        if (params[i].is(ValueTag::Secret)) return secret_parameter_error(i + 1);
    }
    return std::nullopt;
}

// Binds the values positionally from 1. Bytes go in as BLOBs; kinds
// without a column type bind their display text.
Status<SqliteFailure> bind_params(sqlite3* db, sqlite3_stmt* statement, std::span<const Value> params) {
    // A null statement expects no values, so empty SQL with a parameter is an error too. The
    // engine's count is the highest placeholder index: a lone ?3 calls for three values.
    int expected = statement ? sqlite3_bind_parameter_count(statement) : 0;
    if (static_cast<size_t>(expected) != params.size()) {
        return fail(SqliteFailure{StepError::Bind, "wrong number of parameters: the statement has " +
                                                       std::to_string(expected) + " placeholder(s), " +
                                                       std::to_string(params.size()) + " value(s) given"});
    }
    for (size_t i = 0; i < params.size(); ++i) {
        const Value& v = params[i];
        int index = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        switch (v.tag()) {
            case ValueTag::Int: rc = sqlite3_bind_int64(statement, index, v.as_int()); break;
            case ValueTag::Float: rc = sqlite3_bind_double(statement, index, v.as_float()); break;
            // SQLite has no boolean storage class, so true is stored as 1 and reads back as an
            // Int.
            case ValueTag::Bool: rc = sqlite3_bind_int64(statement, index, v.as_bool() ? 1 : 0); break;
            case ValueTag::Null: rc = sqlite3_bind_null(statement, index); break;
            case ValueTag::Str: {
                const std::string& text = v.text();
                // SQLITE_TRANSIENT makes the engine take its own copy during the call, so the
                // binding does not depend on the script value's buffer. The explicit size keeps a
                // NUL inside the text from ending it.
                rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            case ValueTag::Bytes: {
                const auto& bytes = v.payload<BytesObject>().bytes;
                rc = sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
                break;
            }
            default: {
                auto shown = value_to_display_string(v);
                if (!shown) return fail(SqliteFailure{StepError::Bind, std::move(shown).error()});
                // The copy is essential here: shown is destroyed at the end of this case, before
                // the statement is stepped.
                rc = sqlite3_bind_text64(statement, index, shown->data(), shown->size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
                break;
            }
        }
        if (rc != SQLITE_OK) return fail(SqliteFailure{StepError::Bind, engine_error(db)});
    }
    return Unit{};
}

// One cell by its own storage class; unreadable text becomes Null.
Value cell_value_or_null(sqlite3_stmt* statement, int column) {
    // Chosen per cell, not per column: SQLite lets rows hold different storage classes in the same
    // column.
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER: return Value::from_int(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT: return Value::from_float(sqlite3_column_double(statement, column));
        case SQLITE_TEXT: {
            auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            if (!data) return Value::null();
            // The byte count is read after the text pointer, since fetching the text may convert
            // the value and change its length.
            std::string_view text(data, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
            if (!is_valid_utf8(text)) return Value::null();
            return value_string_from_str(text);
        }
        case SQLITE_BLOB: {
            auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(statement, column));
            size_t size = static_cast<size_t>(sqlite3_column_bytes(statement, column));
            // The engine returns a null pointer for a zero-length BLOB, which becomes empty Bytes
            // and not Null.
            return value_bytes(data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{});
        }
        default: return Value::null();
    }
}

// The result columns' keys, made once per query and shared by its rows.
std::vector<StrRef> column_keys(sqlite3_stmt* statement) {
    int count = sqlite3_column_count(statement);
    std::vector<StrRef> keys;
    keys.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        // The engine gives a null name when it runs out of memory; the key is then empty.
        keys.push_back(make_text(name ? name : ""));
    }
    return keys;
}

// Collects the whole result before returning, so a step that fails after some rows gives the error
// and drops those already read.
Result<Value, SqliteFailure> run_query(sqlite3* db, std::string_view sql, std::span<const Value> params) {
    if (auto refused = refuse_secrets(params)) return fail(SqliteFailure{StepError::Bind, std::move(*refused)});
    auto prepared = prepare(db, sql);
    if (!prepared) return fail(std::move(prepared).error());
    Statement statement = std::move(prepared).value();
    if (auto bound = bind_params(db, statement.get(), params); !bound) return fail(std::move(bound).error());
    std::vector<Value> rows;
    // Text holding just whitespace or comments compiles to no statement and gives an empty Array.
    // The check follows the binding so that stray parameters are still reported.
    if (!statement) return value_array(std::move(rows));
    std::vector<StrRef> keys = column_keys(statement.get());
    for (;;) {
        int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return fail(SqliteFailure{StepError::Step, engine_error(db)});
        DictMap row;
        row.reserve(keys.size());
        for (size_t c = 0; c < keys.size(); ++c) {
            // A later column of the same name replaces the earlier one.
            row.insert_or_assign(keys[c], cell_value_or_null(statement.get(), static_cast<int>(c)));
        }
        rows.push_back(Value::new_dict(std::move(row)));
    }
    return value_array(std::move(rows));
}

// The execute path: one step, no rows allowed; the engine's text alone.
Result<int64_t, std::string> run_execute(sqlite3* db, std::string_view sql,
                                         std::optional<std::span<const Value>> params) {
    // Absent parameters and an empty list mean the same here: a statement with placeholders is
    // refused in both cases.
    std::span<const Value> values = params ? *params : std::span<const Value>{};
    if (auto refused = refuse_secrets(values)) return fail(std::move(*refused));
    auto prepared = prepare(db, sql);
    if (!prepared) return fail(std::move(prepared).error().text);
    Statement statement = std::move(prepared).value();
    if (auto bound = bind_params(db, statement.get(), values); !bound) return fail(std::move(bound).error().text);
    if (!statement) return int64_t{0};
    // The engine's count belongs to the last data change, which may be an
    // earlier statement's: a statement that changed nothing reports 0.
    sqlite3_int64 total_before = sqlite3_total_changes64(db);
    int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW) return fail(std::string("the statement returned rows; run it with db_query"));
    if (rc != SQLITE_DONE) return fail(engine_error(db));
    // After an INSERT of 3 rows, a CREATE TABLE leaves the engine's last count at 3 but the
    // running total unchanged, so the answer is 0.
    if (sqlite3_total_changes64(db) == total_before) return int64_t{0};
    // The difference of the totals would not do, as it includes rows changed by triggers. An
    // UPDATE of 2 rows whose trigger writes 2 more raises the total by 4 but reports 2.
    return static_cast<int64_t>(sqlite3_changes64(db));
}

}  // namespace

// Creates a missing database file. Since URI names are enabled, a text beginning with "file:" is
// read as a URI and may carry its own options.
Result<SqliteConnectionPtr, std::string> sqlite_open_read_write(const std::string& connection_text) {
    return open_with_flags(connection_text, kReadWriteFlags);
}

// Opens an existing database for inspection, with neither locking nor change detection because of
// immutable=1. The path is checked as a plain file name first and only then escaped into a URI:
// "a?b.db" becomes "file:a%3Fb.db?mode=ro&immutable=1", so its question mark does not start the
// options.
Result<SqliteConnectionPtr, std::string> sqlite_open_read_only(const std::string& path) {
    const std::string no_path = "db_connect_readonly requires an existing filesystem database path";
    struct stat info {};
    // The NUL test precedes stat, which would stop at the NUL and examine a different path. stat
    // follows symbolic links, so a link to a regular file passes, while a directory or a FIFO is
    // refused.
    if (path == ":memory:" || path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        return fail(no_path);
    }
    // The immutable open ignores a WAL, so one holding data would be
    // silently missed.
    struct stat wal {};
    // An absent or zero-length WAL holds no pending data and lets the open proceed.
    if (::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) {
        return fail(std::string(
            "db_connect_readonly refuses a database with a non-empty WAL; checkpoint it before immutable inspection"));
    }
    // Every byte but the unreserved ones escaped: no character of the path
    // is read as URI syntax.
    auto opened =
        open_with_flags("file:" + encode_uri_component_value(path) + "?mode=ro&immutable=1", kReadOnlyFlags);
    if (!opened) return fail("Failed to connect to SQLite read-only: " + opened.error());
    return opened;
}

Result<Value, std::string> sqlite_query(SqliteConnection& connection, std::string_view sql,
                                        std::span<const Value> params) {
    // Runs the query and, on failure, words the message by stage: bad SQL gives "SQLite prepare
    // error: ...", while a refused secret or a wrong parameter count gives "SQLite query error:
    // ...". Failures while stepping use the row error at the end.
    auto rows = run_query(connection.db, sql, params);
    if (rows) return std::move(rows).value();
    SqliteFailure& failure = rows.error();
    switch (failure.stage) {
        case StepError::Prepare: return fail("SQLite prepare error: " + failure.text);
        case StepError::Bind: return fail("SQLite query error: " + failure.text);
        case StepError::Step: break;
    }
    return fail("SQLite row error: " + failure.text);
}

Result<int64_t, std::string> sqlite_execute(SqliteConnection& connection, std::string_view sql,
                                            std::optional<std::span<const Value>> params) {
    auto changed = run_execute(connection.db, sql, params);
    if (!changed) return fail("SQLite execution error: " + changed.error());
    return changed;
}

// Takes the execute path without parameters and drops the change count. The engine's text goes
// back without a prefix, leaving the wording to the caller; the end-of-run rollback ignores the
// outcome altogether.
Status<std::string> sqlite_transaction_statement(SqliteConnection& connection, std::string_view statement) {
    auto changed = run_execute(connection.db, statement, std::nullopt);
    if (!changed) return fail(std::move(changed).error());
    return Unit{};
}

// The engine keeps this per connection, so it has to be read before another insert on the same
// connection replaces it. It is 0 when nothing has been inserted yet.
int64_t sqlite_last_insert_rowid(SqliteConnection& connection) { return sqlite3_last_insert_rowid(connection.db); }

// Closes with an error report, which the deleter cannot give. A null connection counts as closed,
// so repeating the call succeeds.
Status<std::string> sqlite_close(SqliteConnectionPtr& connection) {
    if (!connection) return Unit{};
    // Unlike the v2 close, this one fails while statements are pending and leaves the handle open,
    // so the caller keeps the connection and can try again.
    if (connection->db && sqlite3_close(connection->db) != SQLITE_OK) return fail(engine_error(connection->db));
    // Cleared before the reset, whose deleter would otherwise close the same handle again.
    connection->db = nullptr;
    connection.reset();
    return Unit{};
}

}  // namespace zorv
