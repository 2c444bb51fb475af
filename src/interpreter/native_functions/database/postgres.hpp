#pragma once
// The PostgreSQL backend on libpq: the client a handle holds, the rule
// that keeps client calls off async runtime threads, the plain and the
// verified-TLS connect, the statement operations and their parameters.
#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interpreter/database_handle.hpp"
#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// The built-in type OIDs that parameter encoding and row reading name.
namespace pg_type {
inline constexpr Oid kBool = 16, kBytea = 17, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25,
                     kFloat4 = 700, kFloat8 = 701, kUnknown = 705, kBpchar = 1042, kVarchar = 1043;
}  // namespace pg_type

// One libpq connection; used by one thread at a time, under its slot lock.
struct PostgresClient {
    // Server notices are not the script's output: the client drops them.
    explicit PostgresClient(PGconn* live);
    PostgresClient(const PostgresClient&) = delete;
    PostgresClient& operator=(const PostgresClient&) = delete;
    ~PostgresClient();
    PGconn* connection;
    // Names of the non-built-in parameter types met so far (OIDs are
    // stable for the life of a session).
    std::unordered_map<Oid, std::string> type_names;
    // The parameter types the server declared for statement texts run
    // before, so a repeated statement binds in one round trip. Forgotten
    // after any command that may change them (DDL, SET, DISCARD…).
    std::unordered_map<std::string, std::vector<Oid>> declared_types;
};

struct PgResultDeleter {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};
// The rows of one query as the server sent them (text format).
using PostgresRows = std::unique_ptr<PGresult, PgResultDeleter>;

// One statement parameter; it encodes itself for the type the server
// declares for its placeholder.
struct SqlParam {
    enum class Kind : uint8_t { Integer, Float, Boolean, Null, Text, Bytes };
    Kind kind = Kind::Null;
    int64_t integer = 0;
    double number = 0;
    bool boolean = false;
    std::string text;  // Text: UTF-8; Bytes: the raw bytes
};

// The wire bytes of a parameter for a declared type (binary format), or
// the refusal ("PostgreSQL int4 parameter out of range", "Zorv PostgreSQL
// parameter is incompatible with {type}"). `type_name` is the declared
// type's name as the message shows it; a Null yields no bytes.
Result<std::optional<std::string>, std::string> encode_sql_param(const SqlParam& param, Oid type_oid,
                                                                 std::string_view type_name);

// "Integer(5)", "Text(\"a\")", "Null", …: for the client's diagnostics.
std::string sql_param_debug_text(const SqlParam& param);

// libpq's own syntax, unchanged, except that TLS is never used; the error
// is the client's text, or the destination policy's refusal under the
// native's name `op`.
Result<PostgresClientPtr, std::string> connect_postgres_plain(const std::string& connection_string,
                                                              std::string_view op);

// The host, hostaddr and port lists that hold libpq to judged addresses.
struct PostgresHostSettings {
    std::string host;
    std::string hostaddr;
    std::string port;
};
// While the destination policy is in force: every host of the parsed
// string (or of libpq's defaults) resolved once and judged, as the lists
// that replace the string's own; a Unix socket is refused. Nothing while
// the policy is not in force.
Result<std::optional<PostgresHostSettings>, std::string> pin_postgres_hosts(const PQconninfoOption* options,
                                                                            std::string_view op);

// The six operations on a handle's slot; each locks the slot itself.
Result<uint64_t, std::string> postgres_execute(ConnectionSlotRef slot, std::string sql, std::vector<SqlParam> params);
Result<PostgresRows, std::string> postgres_query(ConnectionSlotRef slot, std::string sql, std::vector<SqlParam> params);
Status<std::string> postgres_begin(ConnectionSlotRef slot);
Status<std::string> postgres_commit(ConnectionSlotRef slot);
Status<std::string> postgres_rollback(ConnectionSlotRef slot);
Result<PostgresRows, std::string> postgres_last_insert_id(ConnectionSlotRef slot);

// Runs one simple-protocol statement batch on a client the caller holds
// (session limits, pool resets, health probes); the error is the client's
// text.
Status<std::string> postgres_simple_statement(PostgresClient& client, const std::string& sql);

// The orderly close of a client taken out of its slot.
Status<std::string> postgres_close(PostgresClientPtr client);

// Verified TLS: the checks, the TLS settings, the connect and the session
// statement time-out. Every error text is one of the fixed messages.
// The destination policy's refusal, under the native's name `op`, is the
// one other error text.
Result<PostgresClientPtr, std::string> prepare_postgres_verified_tls(std::string_view connection_string,
                                                                    std::string_view ca_pem,
                                                                    std::chrono::nanoseconds connect_timeout,
                                                                    uint64_t statement_timeout_ms,
                                                                    std::string_view op);

}  // namespace zorv
