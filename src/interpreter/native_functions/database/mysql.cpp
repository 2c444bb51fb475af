// The MySQL backend. Each operation is one piece of work run to completion
// through the blocking bridge on the shared runtime, while the native holds
// the slot's lock, so two operations on one connection never overlap.
#include "interpreter/native_functions/database/mysql.hpp"

#include <mysql.h>

#include <cstdlib>
#include <functional>
#include <mutex>

#include "interpreter/async_runtime.hpp"
#include "net/socket_address.hpp"
#include "net/socket_destinations.hpp"

namespace zorv {

struct MySqlConnection {
    MYSQL* mysql = nullptr;
};

void DatabaseConnectionDeleter::operator()(MySqlConnection* connection) const noexcept {
    if (connection->mysql) mysql_close(connection->mysql);
    delete connection;
}

namespace {

// Runs one blocking client call through the bridge, on the waiting thread
// itself: the bridge has already left any runtime that thread drives (or
// moved the wait to a scoped thread), so the call stalls no runtime, and
// it saves the two thread hand-offs per statement of a blocking-pool job.
template <typename Answer>
Answer on_shared_runtime(const std::function<Answer()>& work) {
    std::optional<Answer> answer;
    run_async_blocking([&](const RuntimeHandle&, AsyncDone done) {
        answer.emplace(work());
        done();
    });
    return std::move(*answer);
}

// The library's global set-up is not safe to race on.
void init_client_library() {
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

std::string client_error(MYSQL* mysql) { return mysql_error(mysql); }

Status<std::string> apply_settings(MYSQL* mysql, const MySqlOptions& options, const char*& socket) {
    for (const auto& [key, value] : options.settings) {
        int rc = 0;
        if (key == "socket") {
            socket = value.c_str();
        } else if (key == "ssl-mode") {
            my_bool on = value == "verify_identity";
            rc = mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
            if (rc == 0) rc = mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
        } else if (key == "connect_timeout") {
            unsigned int seconds = static_cast<unsigned int>(std::strtoul(value.c_str(), nullptr, 10));
            rc = mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
        }
        if (rc != 0) return fail("the client library refused setting '" + key + "'");
    }
    return Unit{};
}

// One connect to `host` (a name, or a judged address); a socket setting
// wins over it.
Result<MySqlConnectionPtr, std::string> connect_blocking(const MySqlOptions& options, const std::string& host_text) {
    init_client_library();
    MYSQL* mysql = mysql_init(nullptr);
    if (!mysql) return fail(std::string("out of memory for a MySQL connection"));
    MySqlConnectionPtr connection(new MySqlConnection{mysql});
    // The one setting of our own: a LOCAL INFILE request (from a statement,
    // or from any server at any time) would read a file of this machine
    // past the script's file grants.
    unsigned int no_local_files = 0;
    if (mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &no_local_files) != 0) {
        return fail(std::string("the client library refused to turn off LOCAL INFILE"));
    }
    const char* socket = nullptr;
    if (auto applied = apply_settings(mysql, options, socket); !applied) return fail(std::move(applied).error());
    // A socket path wins over host and port: the library takes it for "localhost".
    const char* host = socket ? "localhost" : host_text.c_str();
    const char* database = options.database.empty() ? nullptr : options.database.c_str();
    if (!mysql_real_connect(mysql, host, options.user.c_str(), options.password.c_str(), database, options.port, socket,
                            0)) {
        return fail(client_error(mysql));
    }
    return connection;
}

bool has_setting(const MySqlOptions& options, std::string_view key, std::string_view value = {}) {
    for (const auto& [name, given] : options.settings) {
        if (name == key && (value.empty() || given == value)) return true;
    }
    return false;
}

// While the destination policy is in force the library would resolve the
// host after the policy looked (and take "localhost" for its socket), so
// it gets the judged addresses instead, tried in order.
Result<MySqlConnectionPtr, std::string> connect_pinned(const MySqlOptions& options, std::string_view op) {
    if (has_setting(options, "socket")) {
        if (auto local = check_local_socket_destination(op); !local) return fail(std::move(local).error());
        return connect_blocking(options, options.host);
    }
    auto addrs = pinned_destination_addrs(options.host, options.port, op);
    if (!addrs) return fail(std::move(addrs).error());
    if (!*addrs) return connect_blocking(options, options.host);
    // The library checks the certificate against the host it connects to,
    // which is now an address.
    if (has_setting(options, "ssl-mode", "verify_identity") && !parse_ip_literal(options.host)) {
        return fail(std::string(op) +
                    " failed: ssl-mode=verify_identity cannot check a host name while the outbound destination "
                    "policy 'deny_private' connects by address; give the server's address as the host");
    }
    std::string last_error;
    for (const SocketAddress& judged : **addrs) {
        auto connected = connect_blocking(options, format_ip_address(judged.ip));
        if (connected) return connected;
        last_error = std::move(connected).error();
    }
    return fail(std::move(last_error));
}

// A prepared statement that closes itself.
struct Statement {
    MYSQL_STMT* stmt;
    explicit Statement(MYSQL* mysql) : stmt(mysql_stmt_init(mysql)) {}
    ~Statement() {
        if (stmt) mysql_stmt_close(stmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
};

// Reads and drops every result the statement still has pending.
Status<std::string> discard_results(MYSQL_STMT* stmt) {
    for (;;) {
        if (mysql_stmt_field_count(stmt) > 0) {
            if (mysql_stmt_store_result(stmt) != 0) return fail(std::string(mysql_stmt_error(stmt)));
            mysql_stmt_free_result(stmt);
        }
        int next = mysql_stmt_next_result(stmt);
        if (next == -1) return Unit{};
        if (next > 0) return fail(std::string(mysql_stmt_error(stmt)));
    }
}

Result<int64_t, std::string> execute_blocking(MYSQL* mysql, std::string_view sql,
                                              std::optional<std::span<const Value>> params) {
    Statement statement(mysql);
    if (!statement.stmt) return fail(client_error(mysql));
    if (auto ran = mysql_prepare_and_execute(statement.stmt, sql, params); !ran) return fail(std::move(ran).error());
    my_ulonglong affected = mysql_stmt_affected_rows(statement.stmt);
    if (auto drained = discard_results(statement.stmt); !drained) return fail(std::move(drained).error());
    if (affected == static_cast<my_ulonglong>(-1)) return int64_t{0};
    return static_cast<int64_t>(affected);
}

Result<Value, std::string> query_blocking(MYSQL* mysql, std::string_view sql,
                                          std::optional<std::span<const Value>> params) {
    Statement statement(mysql);
    if (!statement.stmt) return fail(client_error(mysql));
    if (auto ran = mysql_prepare_and_execute(statement.stmt, sql, params); !ran) return fail(std::move(ran).error());
    auto rows = mysql_collect_rows(statement.stmt);
    if (!rows) return rows;
    // Only the first result is returned; a procedure's further ones are read and dropped.
    if (mysql_stmt_more_results(statement.stmt)) {
        int next = mysql_stmt_next_result(statement.stmt);
        if (next > 0) return fail(std::string(mysql_stmt_error(statement.stmt)));
        if (next == 0) {
            if (auto drained = discard_results(statement.stmt); !drained) return fail(std::move(drained).error());
        }
    }
    return rows;
}

// A fixed statement on the text protocol; `first` sees the first row's
// first column (null when there is none) before the rest is dropped.
Status<std::string> text_query_blocking(MYSQL* mysql, std::string_view sql,
                                        const std::function<void(const char*)>& first) {
    if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) return fail(client_error(mysql));
    MYSQL_RES* result = mysql_store_result(mysql);
    if (!result) {
        if (mysql_errno(mysql) != 0) return fail(client_error(mysql));
        if (first) first(nullptr);
        return Unit{};
    }
    MYSQL_ROW row = mysql_fetch_row(result);
    if (first) first(row && mysql_num_fields(result) > 0 ? row[0] : nullptr);
    mysql_free_result(result);
    return Unit{};
}

}  // namespace

Result<MySqlConnectionPtr, std::string> mysql_connect(const MySqlOptions& options, std::string_view op) {
    using Answer = Result<MySqlConnectionPtr, std::string>;
    return on_shared_runtime<Answer>([&]() -> Answer { return connect_pinned(options, op); });
}

Result<int64_t, std::string> mysql_execute(MySqlConnection& connection, std::string_view sql,
                                           std::optional<std::span<const Value>> params) {
    using Answer = Result<int64_t, std::string>;
    return on_shared_runtime<Answer>([&]() -> Answer { return execute_blocking(connection.mysql, sql, params); });
}

Result<Value, std::string> mysql_query(MySqlConnection& connection, std::string_view sql,
                                       std::optional<std::span<const Value>> params) {
    using Answer = Result<Value, std::string>;
    return on_shared_runtime<Answer>([&]() -> Answer { return query_blocking(connection.mysql, sql, params); });
}

Status<std::string> mysql_transaction_statement(MySqlConnection& connection, std::string_view statement) {
    using Answer = Status<std::string>;
    return on_shared_runtime<Answer>([&]() -> Answer { return text_query_blocking(connection.mysql, statement, {}); });
}

Result<std::optional<uint64_t>, std::string> mysql_last_insert_id(MySqlConnection& connection) {
    using Answer = Result<std::optional<uint64_t>, std::string>;
    return on_shared_runtime<Answer>([&]() -> Answer {
        std::optional<uint64_t> id;
        auto ran = text_query_blocking(connection.mysql, "SELECT LAST_INSERT_ID()", [&](const char* cell) {
            if (cell) id = std::strtoull(cell, nullptr, 10);
        });
        if (!ran) return fail(std::move(ran).error());
        return id;
    });
}

Status<std::string> mysql_disconnect(MySqlConnectionPtr connection) {
    using Answer = Status<std::string>;
    return on_shared_runtime<Answer>([&]() -> Answer {
        connection.reset();  // mysql_close: says goodbye to the server and frees the handle
        return Unit{};
    });
}

}  // namespace zorv
