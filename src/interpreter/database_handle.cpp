#include "interpreter/database_handle.hpp"

#include <string>
#include <utility>

#include "ascii_case.hpp"
#include "interpreter/async_runtime.hpp"
#include "interpreter/native_functions/database_mysql.hpp"
#include "interpreter/native_functions/database_postgres.hpp"
#include "interpreter/native_functions/database_sqlite.hpp"

namespace zorv {

std::string_view database_kind_name(DatabaseKind kind) {
    switch (kind) {
        case DatabaseKind::Sqlite: return "sqlite";
        case DatabaseKind::Postgres: return "postgres";
        case DatabaseKind::MySql: return "mysql";
    }
    return "sqlite";
}

ConnectionSlot::~ConnectionSlot() {
    if (on_drop) on_drop(*this);
}

ConnectionSlotRef make_connection_slot(DatabaseConnection live) {
    return std::make_shared<ConnectionSlot>(std::move(live));
}

namespace {

// The lock-for-use of one backend: the slot must hold that backend's
// connection (an empty slot, or one of another backend, reads as closed).
template <typename Connection, typename Pointer>
ConnectionUseResult<Connection> lock_for_use(ConnectionSlot& slot) {
    PoisoningGuard guard(slot.mutex);
    if (guard.poisoned()) {
        guard.unlock();
        return fail(ConnectionLockFailure::Poisoned);
    }
    auto* live = std::get_if<Pointer>(&slot.connection);
    if (!live || !*live) {
        guard.unlock();
        return fail(ConnectionLockFailure::Closed);
    }
    return ConnectionUse<Connection>(std::move(guard), **live);
}

}  // namespace

ConnectionUseResult<SqliteConnection> lock_connection_mutex_sqlite(ConnectionSlot& slot) {
    return lock_for_use<SqliteConnection, SqliteConnectionPtr>(slot);
}

ConnectionUseResult<PostgresClient> lock_connection_mutex_postgres(ConnectionSlot& slot) {
    return lock_for_use<PostgresClient, PostgresClientPtr>(slot);
}

ConnectionUseResult<MySqlConnection> lock_connection_mutex_mysql(ConnectionSlot& slot) {
    return lock_for_use<MySqlConnection, MySqlConnectionPtr>(slot);
}

std::string connection_lock_error_text(ConnectionLockFailure failure, std::string_view poisoned_text) {
    if (failure == ConnectionLockFailure::Poisoned) return std::string(poisoned_text);
    return "database connection is closed";
}

Result<PoisoningGuard, std::string> lock_connection_for_take(ConnectionSlot& slot) {
    PoisoningGuard guard(slot.mutex);
    if (guard.poisoned()) {
        guard.unlock();
        return fail(std::string("database connection lock poisoned"));
    }
    return guard;
}

Result<PoisoningGuard, std::string> lock_transaction_flag(TransactionFlag& flag) {
    PoisoningGuard guard(flag.mutex);
    if (guard.poisoned()) {
        guard.unlock();
        return fail(std::string("database.in_transaction: database lock poisoned"));
    }
    return guard;
}

std::string secret_parameter_error(size_t position) {
    return "parameter " + std::to_string(position) + " is a Secret; secrets are never bound as query parameters";
}

// ---- closing ----------------------------------------------------------------------

namespace {

// Closes what was taken out of a slot, the slot lock still held. A SQLite
// connection the engine refuses to close goes back, still usable.
Status<std::string> close_taken_connection(ConnectionSlot& slot, DatabaseConnection taken) {
    if (auto* sqlite = std::get_if<SqliteConnectionPtr>(&taken)) {
        auto closed = sqlite_close(*sqlite);
        if (closed) return Unit{};
        slot.connection = std::move(taken);
        return fail("Failed to close SQLite connection: " + closed.error());
    }
    if (auto* mysql = std::get_if<MySqlConnectionPtr>(&taken)) {
        auto closed = mysql_disconnect(std::move(*mysql));
        if (!closed) return fail("Failed to close MySQL connection: " + closed.error());
        return Unit{};
    }
    if (auto* postgres = std::get_if<PostgresClientPtr>(&taken)) {
        auto closed = answer_outside_runtime([&] { return postgres_close(std::move(*postgres)); });
        if (!closed) return fail("Failed to close PostgreSQL connection: " + closed.error());
    }
    return Unit{};
}

}  // namespace

Status<std::string> close_database_connection(DatabaseKind, const ConnectionSlotRef& slot) {
    auto guard = lock_connection_for_take(*slot);
    if (!guard) return fail(std::move(guard).error());
    DatabaseConnection taken = std::exchange(slot->connection, DatabaseConnection{});
    return close_taken_connection(*slot, std::move(taken));
}

Status<std::string> ensure_connection_open(DatabaseKind kind, ConnectionSlot& slot) {
    auto check = [](auto use) -> Status<std::string> {
        if (!use) return fail(connection_lock_error_text(use.error(), "database connection lock poisoned"));
        return Unit{};
    };
    switch (kind) {
        case DatabaseKind::Sqlite: return check(lock_connection_mutex_sqlite(slot));
        case DatabaseKind::Postgres: return check(lock_connection_mutex_postgres(slot));
        case DatabaseKind::MySql: return check(lock_connection_mutex_mysql(slot));
    }
    return fail(std::string("database connection is closed"));
}

// ---- texts -------------------------------------------------------------------------

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Masks "user:password@" in the authority of a URL form ("scheme://…").
// The last '@' before the query ends it, so a password holding '/' or '@'
// is masked whole.
void mask_url_userinfo(std::string& text) {
    size_t scheme_end = text.find("://");
    if (scheme_end == std::string::npos) return;
    size_t start = scheme_end + 3;
    size_t end = text.find_first_of("?#", start);
    if (end == std::string::npos) end = text.size();
    size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) return;
    size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon > at) return;
    text.replace(colon + 1, at - colon - 1, "***");
}

// The end of a key=value setting's value starting at `i`: a quoted value
// to its closing quote (backslash escapes), else to the next separator.
size_t setting_value_end(std::string_view text, size_t i, bool url_form) {
    if (i < text.size() && (text[i] == '\'' || text[i] == '"')) {
        char quote = text[i];
        for (size_t j = i + 1; j < text.size(); ++j) {
            if (text[j] == '\\' && j + 1 < text.size()) {
                ++j;
            } else if (text[j] == quote) {
                return j + 1;
            }
        }
        return text.size();
    }
    size_t j = i;
    while (j < text.size() && !is_space(text[j]) && !(url_form && (text[j] == '&' || text[j] == '#'))) ++j;
    return j;
}

// Masks every "password=…" setting: space-separated key=value lists and
// the query settings of a URL.
void mask_password_settings(std::string& text) {
    bool url_form = text.find("://") != std::string::npos;
    constexpr std::string_view kKey = "password";
    for (size_t i = 0; i + kKey.size() <= text.size(); ++i) {
        bool starts_key = i == 0 || is_space(text[i - 1]) || (url_form && (text[i - 1] == '?' || text[i - 1] == '&'));
        if (!starts_key || !ascii_equals_ignore_case(std::string_view(text).substr(i, kKey.size()), kKey)) continue;
        size_t eq = i + kKey.size();
        while (eq < text.size() && is_space(text[eq])) ++eq;
        if (eq >= text.size() || text[eq] != '=') continue;
        size_t value = eq + 1;
        while (value < text.size() && is_space(text[value])) ++value;
        size_t end = setting_value_end(text, value, url_form);
        text.replace(i, end - i, "password=***");
        i += std::string_view("password=***").size() - 1;
    }
}

}  // namespace

std::string mask_connection_password(std::string_view connection_text) {
    std::string text(connection_text);
    mask_url_userinfo(text);
    mask_password_settings(text);
    return text;
}

std::string database_display_text(const DatabaseHandle& handle) {
    return "Database(type=" + handle.db_type + ", connection=" + mask_connection_password(handle.connection_string) +
           ")";
}

}  // namespace zorv
