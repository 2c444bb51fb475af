/*
 * Runs the db_* natives: a name is looked up in a table, its function checks the arguments, and
 * the work goes to the SQLite, MySQL or PostgreSQL functions picked by the handle's kind.
 * Connecting, or acquiring from a pool, wraps a connection slot and a transaction flag in a
 * Database value. Begin, commit, rollback, close and release lock that flag before they touch the
 * connection, and change it only once the backend has succeeded. The exported C function at the
 * end hands out the dispatcher together with the two rollback entry points.
 */
#include "interpreter/native_functions/database/database.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "builtins/unicode_props.hpp"
#include "interpreter/database_handle.hpp"
#include "interpreter/native_functions/database/mysql.hpp"
#include "interpreter/native_functions/database/pool.hpp"
#include "interpreter/native_functions/database/postgres.hpp"
#include "interpreter/native_functions/database/rows.hpp"
#include "interpreter/native_functions/database/rollback.hpp"
#include "interpreter/native_functions/database/sqlite.hpp"
#include "lazy_libraries/database_library.hpp"

namespace zorv {

namespace {

using Args = std::span<const Value>;

constexpr const char* kSqlitePoisoned = "database.connection: database lock poisoned";
constexpr const char* kMySqlPoisoned = "database.connection_mut: database lock poisoned";

bool is_str(const Value& v) { return v.is(ValueTag::Str); }
bool is_database(const Value& v) { return v.is(ValueTag::Database); }
bool is_pool(const Value& v) { return v.is(ValueTag::DatabasePool); }
// Both dictionary forms pass here, and pool_option_map has to read the same two; a form accepted
// here but not there would be taken for an empty config.
bool is_config(const Value& v) { return v.is(ValueTag::Dict) || v.is(ValueTag::FixedDict); }

// Call only after is_database has passed. The reference points into the value's own object, so it
// must not outlive the argument.
const DatabaseHandle& handle_of(const Value& v) { return v.payload<DatabaseObject>().handle; }
const DatabasePoolRef& pool_of(const Value& v) { return v.payload<DatabasePoolObject>().pool; }

// One Database value argument, and nothing else.
bool one_database(Args args) { return args.size() == 1 && is_database(args[0]); }
bool one_pool(Args args) { return args.size() == 1 && is_pool(args[0]); }

Value database_value(DatabaseHandle handle) { return host_value(Ref<DatabaseObject>::make(std::move(handle))); }

// A fresh handle over a new slot, not in a transaction.
template <typename Pointer>
Value new_database(DatabaseKind kind, Pointer connection, std::string connection_text) {
    // The kind and the type name come from the same enum value, which is the match
    // handle_is_consistent later asks for. Copies of the handle share the slot and the flag, so
    // they agree on whether a transaction is open.
    return database_value(DatabaseHandle{kind, make_connection_slot(DatabaseConnection(std::move(connection))),
                                         std::string(database_kind_name(kind)), std::move(connection_text),
                                         std::make_shared<TransactionFlag>()});
}

// The type text is matched by its full Unicode lower-case form.
std::string lower_type(std::string_view type) {
    // "SQLite" and "SQLITE" both become "sqlite", so callers compare against lower-case names
    // only.
    std::string out;
    append_full_lowercase(out, type);
    return out;
}

// The handle names the backend its slot belongs to.
bool handle_is_consistent(const DatabaseHandle& handle) { return handle.db_type == database_kind_name(handle.kind); }

// The positional parameters: the third argument when it is an Array.
std::optional<Args> statement_params(Args args) {
    // A third argument of another type is ignored, not refused. The span views the array's own
    // items, so it is good only while the argument lives.
    if (args.size() == 3 && args[2].is(ValueTag::Array)) return Args(args[2].items());
    return std::nullopt;
}

// ---- connecting ---------------------------------------------------------------------

NativeOutcome native_db_connect(Args args) {
    if (args.size() != 2 || !is_str(args[0]) || !is_str(args[1])) {
        return native_failure("db_connect requires database type ('sqlite'|'postgres'|'mysql') and connection string");
    }
    const std::string& type = args[0].text();
    const std::string& connection = args[1].text();
    std::string lowered = lower_type(type);
    if (lowered == "mysql") {
        // The URL is parsed before any connection is tried, so a malformed one gets its own
        // message.
        auto options = parse_mysql_url(connection);
        if (!options) return native_failure("Invalid MySQL connection string: " + options.error());
        auto live = mysql_connect(*options, "db_connect");
        if (!live) return native_failure("Failed to connect to MySQL: " + live.error());
        return new_database(DatabaseKind::MySql, std::move(live).value(), connection);
    }
    if (lowered == "sqlite") {
        auto live = sqlite_open_read_write(connection);
        if (!live) return native_failure("Failed to connect to SQLite: " + live.error());
        return new_database(DatabaseKind::Sqlite, std::move(live).value(), connection);
    }
    // Both spellings end in the same kind, and the handle's type name is derived from the kind, so
    // later checks need not know which one was typed.
    if (lowered == "postgres" || lowered == "postgresql") {
        auto live = connect_postgres_plain(connection, "db_connect");
        if (!live) return native_failure("Failed to connect to PostgreSQL: " + live.error());
        return new_database(DatabaseKind::Postgres, std::move(live).value(), connection);
    }
    // Quotes the type as the caller wrote it, not the lower-cased form.
    return native_failure("Unsupported database type: " + type + ". Currently supported: 'sqlite', 'postgres'");
}

NativeOutcome native_db_connect_readonly(Args args) {
    if (args.size() != 2 || !is_str(args[0]) || !is_str(args[1])) {
        return native_failure("db_connect_readonly requires database type 'sqlite' and an existing database path");
    }
    // The type is checked before the path is used, so nothing is opened for another backend.
    if (lower_type(args[0].text()) != "sqlite") {
        return native_failure("db_connect_readonly currently supports only database type 'sqlite'");
    }
    auto live = sqlite_open_read_only(args[1].text());
    if (!live) return native_failure(std::move(live).error());
    return new_database(DatabaseKind::Sqlite, std::move(live).value(), args[1].text());
}

NativeOutcome native_db_connect_postgres_tls(Args args) {
    if (args.size() != 2 || !is_str(args[0]) || !is_str(args[1])) {
        return native_failure(
            "db_connect_postgres_tls requires a PostgreSQL connection string and a public CA PEM bundle");
    }
    auto live = prepare_postgres_verified_tls(args[0].text(), args[1].text(), std::chrono::seconds(10), 30000,
                                              "db_connect_postgres_tls");
    if (!live) return native_failure(std::move(live).error());
    // The handle keeps only the connection string; the CA bundle is used for connecting and is not
    // stored in it.
    return new_database(DatabaseKind::Postgres, std::move(live).value(), args[0].text());
}

NativeOutcome native_db_close(Args args) {
    if (!one_database(args)) return native_failure("db_close requires a database connection");
    const DatabaseHandle& handle = handle_of(args[0]);
    // Held until the function returns, so no begin, commit or rollback through the same flag can
    // slip in between closing the connection and clearing the flag.
    auto flag = lock_transaction_flag(*handle.in_transaction);
    if (!flag) return native_failure(std::move(flag).error());
    auto closed = close_database_connection(handle.kind, handle.connection);
    if (!closed) return native_failure(std::move(closed).error());
    // Reached only when the close succeeded. After a failed close the flag keeps its value, so an
    // open transaction can still be committed or rolled back.
    handle.in_transaction->in_transaction = false;
    return Value::from_bool(true);
}

// ---- statements ----------------------------------------------------------------------

// The three checks shared by db_query and db_execute, in their order.
std::optional<std::string> statement_args_error(std::string_view name, Args args) {
    std::string n(name);
    if (args.size() >= 4) return n + " requires 2 or 3 arguments: connection, SQL string, optional params array";
    if (args.empty() || !is_database(args[0])) return n + " requires a database connection as first argument";
    // Passing all three checks leaves two or three arguments with a Database first and a Str
    // second, so callers index both without looking again. A call with the connection alone is
    // told that the SQL string is missing.
    if (args.size() == 1 || !is_str(args[1])) return n + " requires SQL string as second argument";
    return std::nullopt;
}

constexpr const char* kUnsupportedHandle = "Invalid database connection type or database type not yet supported";

NativeOutcome native_db_query(Args args) {
    if (auto error = statement_args_error("db_query", args)) return native_failure(std::move(*error));
    const DatabaseHandle& handle = handle_of(args[0]);
    const std::string& sql = args[1].text();
    std::optional<Args> params = statement_params(args);
    // Checked ahead of the switch, so a handle whose type name and kind disagree never has its
    // slot used as the wrong backend.
    if (!handle_is_consistent(handle)) return native_failure(kUnsupportedHandle);
    switch (handle.kind) {
        case DatabaseKind::Sqlite: {
            // The guard lives until this case returns, so the connection stays locked while the
            // statement runs and its rows are collected.
            auto use = lock_connection_mutex_sqlite(*handle.connection);
            if (!use) return native_failure(connection_lock_error_text(use.error(), kSqlitePoisoned));
            // No array and an empty array are the same thing here: both arrive as an empty list.
            auto rows = sqlite_query(use->connection(), sql, params.value_or(Args{}));
            if (!rows) return native_failure(std::move(rows).error());
            return std::move(rows).value();
        }
        case DatabaseKind::MySql: {
            auto use = lock_connection_mutex_mysql(*handle.connection);
            if (!use) return native_failure(connection_lock_error_text(use.error(), kMySqlPoisoned));
            // MySQL gets the optional itself and can tell a missing array from an empty one.
            auto rows = mysql_query(use->connection(), sql, params);
            if (!rows) return native_failure("MySQL query error: " + rows.error());
            return std::move(rows).value();
        }
        case DatabaseKind::Postgres: {
            // Parameters are converted before the connection is touched, so a value that cannot be
            // converted fails without the statement being sent.
            auto converted = values_to_postgres_params(params.value_or(Args{}));
            if (!converted) return native_failure("PostgreSQL query error: " + converted.error());
            // Takes the slot itself; unlike the other two cases, no connection guard is taken in
            // this function.
            auto rows = postgres_query(handle.connection, sql, std::move(converted).value());
            if (!rows) return native_failure("PostgreSQL query error: " + rows.error());
            return postgres_rows_to_value(*rows);
        }
    }
    // Reached only if the kind is none of the three cases.
    return native_failure(kUnsupportedHandle);
}

NativeOutcome native_db_execute(Args args) {
    // Follows the same path as db_query, but answers with the count the backend reports instead of
    // rows.
    if (auto error = statement_args_error("db_execute", args)) return native_failure(std::move(*error));
    const DatabaseHandle& handle = handle_of(args[0]);
    const std::string& sql = args[1].text();
    std::optional<Args> params = statement_params(args);
    if (!handle_is_consistent(handle)) return native_failure(kUnsupportedHandle);
    switch (handle.kind) {
        case DatabaseKind::Sqlite: {
            auto use = lock_connection_mutex_sqlite(*handle.connection);
            if (!use) return native_failure(connection_lock_error_text(use.error(), kSqlitePoisoned));
            // The optional is passed on unchanged, while db_query flattens it to an empty list for
            // SQLite.
            auto changed = sqlite_execute(use->connection(), sql, params);
            if (!changed) return native_failure(std::move(changed).error());
            return Value::from_int(*changed);
        }
        case DatabaseKind::MySql: {
            auto use = lock_connection_mutex_mysql(*handle.connection);
            if (!use) return native_failure(connection_lock_error_text(use.error(), kMySqlPoisoned));
            auto changed = mysql_execute(use->connection(), sql, params);
            if (!changed) return native_failure("MySQL execution error: " + changed.error());
            return Value::from_int(*changed);
        }
        case DatabaseKind::Postgres: {
            auto converted = values_to_postgres_params(params.value_or(Args{}));
            if (!converted) return native_failure("PostgreSQL execution error: " + converted.error());
            auto changed = postgres_execute(handle.connection, sql, std::move(converted).value());
            if (!changed) return native_failure("PostgreSQL execution error: " + changed.error());
            // The other two counts go to from_int as they are; this one is converted to a signed
            // 64-bit integer first.
            return Value::from_int(static_cast<int64_t>(*changed));
        }
    }
    return native_failure(kUnsupportedHandle);
}

// ---- transactions --------------------------------------------------------------------

enum class TransactionStep : uint8_t { Begin, BeginImmediate, Commit, Rollback };

// One row for each TransactionStep. `begins` serves twice: the flag must hold the opposite value
// before the step, and it takes this value afterwards.
struct TransactionNative {
    const char* name;
    const char* sqlite_statement;
    const char* mysql_statement;  // null: SQLite only
    const char* failure_prefix;
    bool begins;
};

const TransactionNative& transaction_native(TransactionStep step) {
    static const TransactionNative kNatives[] = {
        {"db_begin", "BEGIN TRANSACTION", "START TRANSACTION", "Failed to begin transaction: ", true},
        {"db_begin_immediate", "BEGIN IMMEDIATE", nullptr, "Failed to begin immediate transaction: ", true},
        {"db_commit", "COMMIT", "COMMIT", "Failed to commit transaction: ", false},
        {"db_rollback", "ROLLBACK", "ROLLBACK", "Failed to rollback transaction: ", false},
    };
    // The step's numeric value is the index, so the rows must stay in enum order: Commit is 2 and
    // picks the third row. A step added to the enum needs its row at the same position.
    return kNatives[static_cast<size_t>(step)];
}

// The backend's statement for the step; the flag lock is held by the caller.
Status<std::string> run_transaction_step(const DatabaseHandle& handle, TransactionStep step) {
    const TransactionNative& native = transaction_native(step);
    switch (handle.kind) {
        case DatabaseKind::Sqlite: {
            // Taken while the caller already holds the flag lock. Keep that order, flag first and
            // connection second; code taking them the other way round could deadlock with this.
            auto use = lock_connection_mutex_sqlite(*handle.connection);
            if (!use) return fail(connection_lock_error_text(use.error(), kSqlitePoisoned));
            auto done = sqlite_transaction_statement(use->connection(), native.sqlite_statement);
            if (!done) return fail(native.failure_prefix + done.error());
            return Unit{};
        }
        case DatabaseKind::MySql: {
            auto use = lock_connection_mutex_mysql(*handle.connection);
            if (!use) return fail(connection_lock_error_text(use.error(), kMySqlPoisoned));
            // The statement is null for BeginImmediate, but native_transaction refuses that step
            // for anything except SQLite before it calls here.
            auto done = mysql_transaction_statement(use->connection(), native.mysql_statement);
            if (!done) return fail(native.failure_prefix + done.error());
            return Unit{};
        }
        case DatabaseKind::Postgres:
            // PostgreSQL uses neither the statements nor the failure prefixes of the table, so its
            // error text is passed on as it comes. The default branch serves Begin, as
            // BeginImmediate was refused earlier.
            switch (step) {
                case TransactionStep::Commit: return postgres_commit(handle.connection);
                case TransactionStep::Rollback: return postgres_rollback(handle.connection);
                default: return postgres_begin(handle.connection);
            }
    }
    return fail(std::string("Invalid database connection"));
}

NativeOutcome native_transaction(TransactionStep step, Args args) {
    const TransactionNative& native = transaction_native(step);
    if (!one_database(args)) {
        return native_failure(std::string(native.name) + " requires a database connection as first argument");
    }
    const DatabaseHandle& handle = handle_of(args[0]);
    // Held from the check of the flag to its update. Without that, two db_begin calls on one
    // connection could both see no transaction and both go ahead.
    auto flag = lock_transaction_flag(*handle.in_transaction);
    if (!flag) return native_failure(std::move(flag).error());
    // Comes before the flag is read, because db_close clears the flag: a commit after closing is
    // then told about the connection, not that no transaction is in progress.
    if (auto open = ensure_connection_open(handle.kind, *handle.connection); !open) {
        return native_failure(std::move(open).error());
    }
    bool& in_transaction = handle.in_transaction->in_transaction;
    if (native.begins && in_transaction) {
        return native_failure("Transaction already in progress. Commit or rollback first.");
    }
    if (!native.begins && !in_transaction) return native_failure("No transaction in progress. Use db_begin() first.");
    // Tested after the flag, so db_begin_immediate on a MySQL handle with an open transaction is
    // told about the transaction, and only otherwise that the call is for SQLite.
    if (step == TransactionStep::BeginImmediate) {
        if (handle.kind != DatabaseKind::Sqlite || !handle_is_consistent(handle)) {
            return native_failure("db_begin_immediate is only supported for sqlite databases");
        }
    } else if (!handle_is_consistent(handle)) {
        return native_failure("Invalid database connection");
    }
    auto done = run_transaction_step(handle, step);
    if (!done) return native_failure(std::move(done).error());
    // Only a successful step gets here: begin sets the flag, commit and rollback clear it. A
    // commit that fails leaves it set, so db_rollback is still accepted.
    in_transaction = native.begins;
    return Value::from_bool(true);
}

NativeOutcome native_db_last_insert_id(Args args) {
    if (!one_database(args)) return native_failure("db_last_insert_id requires a database connection as first argument");
    const DatabaseHandle& handle = handle_of(args[0]);
    // Reads neither the transaction flag nor its lock, so the id can be asked for inside or
    // outside a transaction.
    if (!handle_is_consistent(handle)) return native_failure("Invalid database connection");
    switch (handle.kind) {
        case DatabaseKind::Sqlite: {
            auto use = lock_connection_mutex_sqlite(*handle.connection);
            if (!use) return native_failure(connection_lock_error_text(use.error(), kSqlitePoisoned));
            // A row id is any 64-bit integer; a Float would round ids past 2^53.
            return Value::from_int(sqlite_last_insert_rowid(use->connection()));
        }
        case DatabaseKind::MySql: {
            auto use = lock_connection_mutex_mysql(*handle.connection);
            if (!use) return native_failure(connection_lock_error_text(use.error(), kMySqlPoisoned));
            auto id = mysql_last_insert_id(use->connection());
            if (!id) return native_failure("Failed to get last insert ID: " + id.error());
            // The result holds an optional: the line above caught a failed lookup, this one a
            // lookup that worked but had no id, and the double dereference below reads the number.
            if (!*id) return native_failure("No last insert ID available");
            return Value::from_int(static_cast<int64_t>(**id));
        }
        case DatabaseKind::Postgres: {
            // The id comes back as rows from a query, so there are two ways to miss it: the query
            // fails, or its rows yield no 64-bit integer.
            auto rows = postgres_last_insert_id(handle.connection);
            if (!rows) {
                return native_failure("Failed to get last insert ID: " + rows.error() + ". Use RETURNING clause instead.");
            }
            auto id = postgres_row_get_i64(*rows);
            if (!id) return native_failure("No last insert ID available");
            return Value::from_int(*id);
        }
    }
    return native_failure("Invalid database connection");
}

// ---- pools ----------------------------------------------------------------------------

// The config as the pool reads it: a copy of every entry.
PoolOptionMap pool_option_map(const Value& config) {
    // A value that is neither kind of dictionary gives an empty map, so callers check with
    // is_config first.
    PoolOptionMap options;
    if (config.is(ValueTag::Dict)) {
        for (const auto& entry : config.dict()) options.emplace_back(entry.key->text, entry.value);
    } else if (config.is(ValueTag::FixedDict)) {
        const auto& dict = config.payload<FixedDictObject>();
        // Keys and values are stored in parallel, so index i must be used for both.
        for (size_t i = 0; i < dict.entry_count(); ++i) options.emplace_back(dict.keys->keys[i]->text, dict.values[i]);
    }
    return options;
}

Value pool_value(DatabasePoolRef pool) { return host_value(Ref<DatabasePoolObject>::make(std::move(pool))); }

NativeOutcome native_db_pool(Args args) {
    if (args.size() >= 4) {
        return native_failure("db_pool requires 2 or 3 arguments: database type, connection string, optional config dict");
    }
    // Once this passes there are two or three arguments, so a third, if present, can only be the
    // config.
    if (args.size() < 2 || !is_str(args[0]) || !is_str(args[1])) {
        return native_failure("db_pool requires database type and connection string");
    }
    if (args.size() == 3 && !is_config(args[2])) {
        return native_failure("db_pool optional config argument must be a dictionary");
    }
    // Leaving the config out has the same effect as passing an empty dictionary.
    PoolOptionMap options = args.size() == 3 ? pool_option_map(args[2]) : PoolOptionMap{};
    auto pool = parse_pool_options(args[0].text(), args[1].text(), options, nullptr, false);
    if (!pool) return native_failure("Failed to create connection pool: " + pool.error());
    return pool_value(std::move(pool).value());
}

NativeOutcome native_db_pool_postgres_tls(Args args) {
    // The config is not optional here, unlike in db_pool, so two arguments are refused as well as
    // four.
    if (args.size() != 3) {
        return native_failure(
            "db_pool_postgres_tls requires connection string, public CA PEM bundle, and config dictionary");
    }
    if (!is_str(args[0]) || !is_str(args[1])) {
        return native_failure("db_pool_postgres_tls requires string connection and CA arguments");
    }
    if (!is_config(args[2])) return native_failure("db_pool_postgres_tls config must be a dictionary");
    auto pool = create_postgres_tls_pool(args[0].text(), args[1].text(), pool_option_map(args[2]));
    if (!pool) return native_failure(std::move(pool).error());
    return pool_value(std::move(pool).value());
}

NativeOutcome native_db_pool_acquire(Args args) {
    if (!one_pool(args)) return native_failure("db_pool_acquire requires a database pool");
    const DatabasePoolRef& pool = pool_of(args[0]);
    auto lent = acquire_pooled_connection(pool);
    if (!lent) return native_failure("Failed to acquire connection: " + lent.error());
    // Every loan gets its own flag, so a handle kept from an earlier loan of the same slot does
    // not share transaction state with this one. The slot itself is the one the pool lent, and
    // db_pool_release passes it back.
    return database_value(DatabaseHandle{lent->kind, lent->slot, std::string(database_kind_name(lent->kind)),
                                         pool_connection_text(*pool), std::make_shared<TransactionFlag>()});
}

NativeOutcome native_db_pool_release(Args args) {
    // The count is tested first, so three arguments get this message even if the first is not a
    // pool; with fewer, the first argument found wrong is named.
    if (args.size() >= 3) return native_failure("db_pool_release requires two arguments: database pool and database connection");
    if (args.empty() || !is_pool(args[0])) return native_failure("db_pool_release requires a database pool as first argument");
    if (args.size() == 1 || !is_database(args[1])) {
        return native_failure("db_pool_release requires a database connection as second argument");
    }
    const DatabaseHandle& handle = handle_of(args[1]);
    // Held across the release, so no transaction step through this handle can run while the
    // connection is going back to the pool.
    auto flag = lock_transaction_flag(*handle.in_transaction);
    if (!flag) return native_failure(std::move(flag).error());
    auto released = release_pooled_connection(pool_of(args[0]), handle.kind, handle.connection);
    if (!released) return native_failure(std::move(released).error());
    // A refused release returns above and leaves the flag as it was, so the handle still knows
    // about its open transaction.
    handle.in_transaction->in_transaction = false;
    return Value::from_bool(true);
}

NativeOutcome native_db_pool_stats(Args args) {
    if (!one_pool(args)) return native_failure("db_pool_stats requires a database pool");
    DictMap stats;
    for (auto& [name, count] : pool_stats(pool_of(args[0]))) {
        dict_insert(stats, name, Value::from_int(static_cast<int64_t>(count)));
    }
    return Value::new_dict(std::move(stats));
}

NativeOutcome native_db_pool_close(Args args) {
    if (!one_pool(args)) return native_failure("db_pool_close requires a database pool");
    // close_pool gives nothing back to check here, so the answer is true whenever the argument was
    // a pool.
    close_pool(pool_of(args[0]));
    return Value::from_bool(true);
}

// ---- dispatch -------------------------------------------------------------------------

struct DatabaseNative {
    std::string_view name;
    // A plain function pointer. The transaction entries in the table use lambdas without captures,
    // which convert to it, to bind their step to the shared native_transaction.
    NativeOutcome (*run)(Args);
};

// Names are matched exactly, including case, and the first match wins, so each name must stand
// here once.
constexpr DatabaseNative kDatabaseNatives[] = {
    {"db_connect", native_db_connect},
    {"db_connect_readonly", native_db_connect_readonly},
    {"db_connect_postgres_tls", native_db_connect_postgres_tls},
    {"db_close", native_db_close},
    {"db_query", native_db_query},
    {"db_execute", native_db_execute},
    {"db_begin", [](Args a) { return native_transaction(TransactionStep::Begin, a); }},
    {"db_begin_immediate", [](Args a) { return native_transaction(TransactionStep::BeginImmediate, a); }},
    {"db_commit", [](Args a) { return native_transaction(TransactionStep::Commit, a); }},
    {"db_rollback", [](Args a) { return native_transaction(TransactionStep::Rollback, a); }},
    {"db_last_insert_id", native_db_last_insert_id},
    {"db_pool", native_db_pool},
    {"db_pool_postgres_tls", native_db_pool_postgres_tls},
    {"db_pool_acquire", native_db_pool_acquire},
    {"db_pool_release", native_db_pool_release},
    {"db_pool_stats", native_db_pool_stats},
    {"db_pool_close", native_db_pool_close},
};

NativeOutcome dispatch_database_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    for (const DatabaseNative& native : kDatabaseNatives) {
        if (native.name == name) return native.run(args);
    }
    // An unknown name is declined, which is not the same as a failure: its arguments are never
    // looked at.
    return native_not_handled();
}

// Has static storage, so the address handed out below stays valid for as long as this library is
// loaded. The initializers follow the field order of DatabaseLibrary and must change along with
// it.
const DatabaseLibrary kDatabaseLibrary{dispatch_database_native, roll_back_environment_transactions,
                                       roll_back_database_values};

}  // namespace
}  // namespace zorv

// C linkage keeps the symbol's name unmangled, so it can be found by that plain name. The type is
// lost on the way out: the caller has to cast the pointer back to a const DatabaseLibrary.
extern "C" const void* zorv_lazy_database() { return &zorv::kDatabaseLibrary; }
