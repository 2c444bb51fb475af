#include "interpreter/native_functions/database/postgres.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <optional>

#include "interpreter/async_runtime.hpp"
#include "interpreter/value_display.hpp"

namespace zorv {

namespace {
// Server notices (a cascading drop, RAISE NOTICE, a ROLLBACK outside a
// transaction) would otherwise go to stderr.
void ignore_notice(void*, const char*) {}
}  // namespace

PostgresClient::PostgresClient(PGconn* live) : connection(live) {
    if (connection) PQsetNoticeProcessor(connection, ignore_notice, nullptr);
}

PostgresClient::~PostgresClient() {
    if (connection) PQfinish(connection);
}

void DatabaseConnectionDeleter::operator()(PostgresClient* client) const noexcept { delete client; }

namespace {

// ---- declared types --------------------------------------------------------------

struct BuiltinType {
    Oid oid;
    const char* name;
};

// The built-in types the messages name without asking the server.
constexpr BuiltinType kBuiltinTypes[] = {
    {16, "bool"},       {17, "bytea"},        {18, "char"},        {19, "name"},      {20, "int8"},
    {21, "int2"},       {23, "int4"},         {25, "text"},        {26, "oid"},       {114, "json"},
    {142, "xml"},       {600, "point"},       {650, "cidr"},       {700, "float4"},   {701, "float8"},
    {705, "unknown"},   {790, "money"},       {829, "macaddr"},    {869, "inet"},     {1000, "_bool"},
    {1001, "_bytea"},   {1005, "_int2"},      {1007, "_int4"},     {1009, "_text"},   {1015, "_varchar"},
    {1016, "_int8"},    {1021, "_float4"},    {1022, "_float8"},   {1042, "bpchar"},  {1043, "varchar"},
    {1082, "date"},     {1083, "time"},       {1114, "timestamp"}, {1184, "timestamptz"},
    {1186, "interval"}, {1231, "_numeric"},   {1266, "timetz"},    {1560, "bit"},     {1562, "varbit"},
    {1700, "numeric"},  {2249, "record"},     {2278, "void"},      {2950, "uuid"},    {2951, "_uuid"},
    {3614, "tsvector"}, {3802, "jsonb"},      {3807, "_jsonb"},    {3904, "int4range"},
};

const char* builtin_type_name(Oid oid) {
    for (const auto& type : kBuiltinTypes) {
        if (type.oid == oid) return type.name;
    }
    return nullptr;
}

// The unqualified part of a type name ("citext" of "ext.citext").
std::string_view bare_type_name(std::string_view name) {
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

template <typename N>
std::string big_endian_bytes(N value) {
    using Bits = std::conditional_t<sizeof(N) == 8, uint64_t, std::conditional_t<sizeof(N) == 4, uint32_t, uint16_t>>;
    auto bits = std::bit_cast<Bits>(value);
    std::string out(sizeof(N), '\0');
    for (size_t i = 0; i < sizeof(N); ++i) out[i] = static_cast<char>(bits >> (8 * (sizeof(N) - 1 - i)));
    return out;
}

std::string incompatible(std::string_view type_name) {
    return "Zorv PostgreSQL parameter is incompatible with " + std::string(type_name);
}

Result<std::optional<std::string>, std::string> encode_integer(int64_t value, Oid oid, std::string_view name) {
    switch (oid) {
        case pg_type::kInt8: return std::optional<std::string>(big_endian_bytes(value));
        case pg_type::kInt4:
            if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
                return fail(std::string("PostgreSQL int4 parameter out of range"));
            }
            return std::optional<std::string>(big_endian_bytes(static_cast<int32_t>(value)));
        case pg_type::kInt2:
            if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) {
                return fail(std::string("PostgreSQL int2 parameter out of range"));
            }
            return std::optional<std::string>(big_endian_bytes(static_cast<int16_t>(value)));
        default: return fail(incompatible(name));
    }
}

// Text binds to the text types and to the extension types whose binary
// form is their text (ltree and its query types after a version byte).
Result<std::optional<std::string>, std::string> encode_text(const std::string& text, Oid oid, std::string_view name) {
    switch (oid) {
        case pg_type::kText:
        case pg_type::kVarchar:
        case pg_type::kBpchar:
        case pg_type::kName:
        case pg_type::kUnknown: return std::optional<std::string>(text);
        default: break;
    }
    auto bare = bare_type_name(name);
    if (bare == "citext") return std::optional<std::string>(text);
    if (bare == "ltree" || bare == "lquery" || bare == "ltxtquery") return std::optional<std::string>("\x01" + text);
    return fail(incompatible(name));
}

}  // namespace

Result<std::optional<std::string>, std::string> encode_sql_param(const SqlParam& param, Oid type_oid,
                                                                 std::string_view type_name) {
    switch (param.kind) {
        case SqlParam::Kind::Null: return std::optional<std::string>();
        case SqlParam::Kind::Integer: return encode_integer(param.integer, type_oid, type_name);
        case SqlParam::Kind::Float:
            if (type_oid == pg_type::kFloat8) return std::optional<std::string>(big_endian_bytes(param.number));
            if (type_oid == pg_type::kFloat4) return std::optional<std::string>(big_endian_bytes(static_cast<float>(param.number)));
            return fail(incompatible(type_name));
        case SqlParam::Kind::Boolean:
            if (type_oid == pg_type::kBool) return std::optional<std::string>(std::string(1, param.boolean ? '\1' : '\0'));
            return fail(incompatible(type_name));
        case SqlParam::Kind::Text: return encode_text(param.text, type_oid, type_name);
        case SqlParam::Kind::Bytes:
            if (type_oid == pg_type::kBytea) return std::optional<std::string>(param.text);
            return fail(incompatible(type_name));
    }
    return fail(incompatible(type_name));
}

std::string sql_param_debug_text(const SqlParam& param) {
    switch (param.kind) {
        case SqlParam::Kind::Null: return "Null";
        case SqlParam::Kind::Integer: return "Integer(" + std::to_string(param.integer) + ")";
        case SqlParam::Kind::Float: return "Float(" + display_float(param.number) + ")";
        case SqlParam::Kind::Boolean: return std::string("Boolean(") + (param.boolean ? "true" : "false") + ")";
        case SqlParam::Kind::Bytes: return "Bytes(" + std::to_string(param.text.size()) + " bytes)";
        case SqlParam::Kind::Text: break;
    }
    std::string out = "Text(\"";
    for (char c : param.text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\")";
}

namespace {

// ---- the client's errors --------------------------------------------------------

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

std::string connection_error(PGconn* conn) {
    auto text = trimmed(PQerrorMessage(conn));
    return text.empty() ? std::string("PostgreSQL connection failed") : text;
}

// A server error is its primary message; a client-side failure (lost
// connection, protocol trouble) the connection's message.
std::string result_error(PGconn* conn, const PGresult* result) {
    if (result) {
        if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)) return primary;
        auto text = trimmed(PQresultErrorMessage(result));
        if (!text.empty()) return text;
    }
    return connection_error(conn);
}

bool is_success(const PGresult* result) {
    auto status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
}

// ---- one pipelined flight -------------------------------------------------------

// The results of the statements sent in one flight, in order; the first
// failure, if any, as its error text.
struct Flight {
    std::vector<PostgresRows> results;
    std::optional<std::string> error;
};

// Sends what `send` queues in pipeline mode, then a sync, and reads one
// result per queued statement and the sync's marker. A lost connection
// stops the read instead of waiting for results that cannot come.
template <typename Send>
Flight run_flight(PGconn* conn, size_t statements, Send send) {
    Flight flight;
    if (PQenterPipelineMode(conn) != 1) {
        flight.error = connection_error(conn);
        return flight;
    }
    if (!send() || PQpipelineSync(conn) != 1) {
        flight.error = connection_error(conn);
        PQexitPipelineMode(conn);
        return flight;
    }
    for (size_t i = 0; i < statements; ++i) {
        PostgresRows first;
        while (PGresult* result = PQgetResult(conn)) {
            if (!first) {
                first.reset(result);
            } else {
                PQclear(result);
            }
        }
        if (!first) {
            if (!flight.error) flight.error = connection_error(conn);
            break;
        }
        if (!flight.error && !is_success(first.get())) flight.error = result_error(conn, first.get());
        flight.results.push_back(std::move(first));
    }
    if (flight.results.size() == statements) {
        PostgresRows sync(PQgetResult(conn));
        if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) {
            if (!flight.error) flight.error = connection_error(conn);
        }
    }
    PQexitPipelineMode(conn);
    return flight;
}

// ---- declared type names ----------------------------------------------------------

// "schema.name", or the bare name for pg_catalog and public. Asking the
// server replaces the unnamed statement, which `asked` reports.
std::string server_type_name(PostgresClient& client, Oid oid, bool& asked) {
    if (auto found = client.type_names.find(oid); found != client.type_names.end()) return found->second;
    asked = true;
    std::string oid_text = std::to_string(oid);
    const char* values[] = {oid_text.c_str()};
    const Oid types[] = {26};
    PostgresRows rows(PQexecParams(client.connection,
                                   "SELECT n.nspname, t.typname FROM pg_catalog.pg_type t "
                                   "JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace WHERE t.oid = $1",
                                   1, types, values, nullptr, nullptr, 0));
    if (!rows || PQresultStatus(rows.get()) != PGRES_TUPLES_OK || PQntuples(rows.get()) != 1) return "oid " + oid_text;
    std::string schema = PQgetvalue(rows.get(), 0, 0);
    std::string name = PQgetvalue(rows.get(), 0, 1);
    if (schema != "pg_catalog" && schema != "public") name = schema + "." + name;
    client.type_names.emplace(oid, name);
    return name;
}

std::string declared_type_name(PostgresClient& client, Oid oid, bool& asked) {
    if (const char* builtin = builtin_type_name(oid)) return builtin;
    return server_type_name(client, oid, asked);
}

// The wire values of the parameters for the declared types of the
// described statement; the error names the failing parameter (0-based).
struct EncodedParams {
    std::vector<std::optional<std::string>> bytes;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    bool asked_server = false;  // a type name was looked up
};

Result<EncodedParams, std::string> encode_params(PostgresClient& client, const std::vector<Oid>& types,
                                                 const std::vector<SqlParam>& params) {
    if (types.size() != params.size()) {
        return fail("expected " + std::to_string(types.size()) + " parameters but got " + std::to_string(params.size()));
    }
    EncodedParams encoded;
    encoded.bytes.reserve(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        auto bytes = encode_sql_param(params[i], types[i], declared_type_name(client, types[i], encoded.asked_server));
        if (!bytes) return fail("error serializing parameter " + std::to_string(i) + ": " + bytes.error());
        encoded.bytes.push_back(std::move(*bytes));
    }
    for (const auto& bytes : encoded.bytes) {
        encoded.values.push_back(bytes ? bytes->data() : nullptr);
        encoded.lengths.push_back(bytes ? static_cast<int>(bytes->size()) : 0);
        encoded.formats.push_back(1);
    }
    return encoded;
}

std::vector<Oid> described_types(const PGresult* described) {
    std::vector<Oid> types(static_cast<size_t>(PQnparams(described)));
    for (size_t i = 0; i < types.size(); ++i) types[i] = PQparamtype(described, static_cast<int>(i));
    return types;
}

// ---- the declared-type memory -------------------------------------------------------

constexpr size_t kDeclaredTypesKept = 256;

// Commands after which declared types stay as they were; anything else
// (DDL, SET, DISCARD, CALL, a ROLLBACK that undoes DDL…) may change them.
bool keeps_declared_types(const PGresult* result) {
    std::string_view tag = PQcmdStatus(const_cast<PGresult*>(result));
    tag = tag.substr(0, tag.find(' '));
    static constexpr std::string_view kKeeping[] = {"",      "SELECT", "INSERT", "UPDATE",    "DELETE",  "MERGE",
                                                    "BEGIN", "COMMIT", "START", "SAVEPOINT", "RELEASE", "SHOW"};
    for (auto keeping : kKeeping) {
        if (tag == keeping) return true;
    }
    return false;
}

void note_completed(PostgresClient& client, const PGresult* result) {
    if (!keeps_declared_types(result)) client.declared_types.clear();
}

void remember_types(PostgresClient& client, const std::string& sql, std::vector<Oid> types) {
    if (client.declared_types.size() >= kDeclaredTypesKept) client.declared_types.clear();
    client.declared_types.insert_or_assign(sql, std::move(types));
}

// ---- the extended-protocol statement -----------------------------------------------

// Without parameters one flight: prepare, describe and execute; the
// description still holds the statement to its placeholder count.
Result<PostgresRows, std::string> run_without_params(PostgresClient& client, const std::string& sql) {
    PGconn* conn = client.connection;
    auto flight = run_flight(conn, 3, [&] {
        return PQsendPrepare(conn, "", sql.c_str(), 0, nullptr) == 1 && PQsendDescribePrepared(conn, "") == 1 &&
               PQsendQueryPrepared(conn, "", 0, nullptr, nullptr, nullptr, 0) == 1;
    });
    if (flight.results.size() >= 2 && is_success(flight.results[1].get()) && PQnparams(flight.results[1].get()) != 0) {
        return fail("expected " + std::to_string(PQnparams(flight.results[1].get())) + " parameters but got 0");
    }
    if (flight.error) return fail(std::move(*flight.error));
    note_completed(client, flight.results[2].get());
    return std::move(flight.results[2]);
}

// Binds the encoded values and executes; with `types` the statement is
// prepared with them in the same flight (a text whose declared types are
// known), otherwise it was prepared and described just before. The
// explicit types make the server read each value as it was encoded.
Result<PostgresRows, std::string> execute_prepared(PostgresClient& client, const std::string& sql,
                                                   const EncodedParams& encoded, const std::vector<Oid>* types) {
    PGconn* conn = client.connection;
    int count = static_cast<int>(encoded.values.size());
    auto flight = run_flight(conn, types ? 2 : 1, [&] {
        if (types && PQsendPrepare(conn, "", sql.c_str(), count, types->data()) != 1) return false;
        return PQsendQueryPrepared(conn, "", count, encoded.values.data(), encoded.lengths.data(),
                                   encoded.formats.data(), 0) == 1;
    });
    if (flight.error) {
        client.declared_types.erase(sql);
        return fail(std::move(*flight.error));
    }
    note_completed(client, flight.results.back().get());
    return std::move(flight.results.back());
}

// With parameters: a text run before binds in one flight with the types
// declared then; a new one takes two, prepare and describe to learn the
// declared types, then bind the binary values and execute. Cells come
// back as text.
Result<PostgresRows, std::string> run_with_params(PostgresClient& client, const std::string& sql,
                                                  const std::vector<SqlParam>& params) {
    if (auto known = client.declared_types.find(sql);
        known != client.declared_types.end() && known->second.size() == params.size()) {
        std::vector<Oid> types = known->second;
        auto encoded = encode_params(client, types, params);
        if (!encoded) return fail(std::move(encoded.error()));
        return execute_prepared(client, sql, *encoded, &types);
    }
    PGconn* conn = client.connection;
    auto described = run_flight(conn, 2, [&] {
        return PQsendPrepare(conn, "", sql.c_str(), 0, nullptr) == 1 && PQsendDescribePrepared(conn, "") == 1;
    });
    if (described.error) return fail(std::move(*described.error));
    auto types = described_types(described.results[1].get());
    remember_types(client, sql, types);
    auto encoded = encode_params(client, types, params);
    if (!encoded) return fail(std::move(encoded.error()));
    return execute_prepared(client, sql, *encoded, encoded->asked_server ? &types : nullptr);
}

Result<PostgresRows, std::string> run_statement(PostgresClient& client, const std::string& sql,
                                                const std::vector<SqlParam>& params) {
    if (params.empty()) return run_without_params(client, sql);
    return run_with_params(client, sql, params);
}

// ---- the off-runtime rule and the slot lock ----------------------------------------

// Locks the slot on the thread that runs the call and hands the client
// to `body`; the two lock failures are the call's error as they stand.
template <typename T, typename Body>
Result<T, std::string> with_client(const ConnectionSlotRef& slot, Body body) {
    return answer_outside_runtime([&]() -> Result<T, std::string> {
        auto use = lock_connection_mutex_postgres(*slot);
        if (!use) {
            return fail(connection_lock_error_text(use.error(), "PostgreSQL client lock poisoned"));
        }
        return body(use->connection());
    });
}

Status<std::string> run_fixed(const ConnectionSlotRef& slot, const std::string& sql, std::string_view prefix) {
    return with_client<Unit>(slot, [&](PostgresClient& client) -> Status<std::string> {
        auto done = run_statement(client, sql, {});
        if (!done) return fail(std::string(prefix) + done.error());
        return Unit{};
    });
}

// ---- the plain connect ----------------------------------------------------------

struct ConninfoDeleter {
    void operator()(PQconninfoOption* options) const noexcept { PQconninfoFree(options); }
};
using ConninfoOptions = std::unique_ptr<PQconninfoOption, ConninfoDeleter>;

// libpq's parse error quotes pieces of the text, the password among them.
// The error shown is that of the text with its password masked where it
// stands; when only the unmasked text fails, the password is what fails.
std::string parse_error_text(const std::string& connection_string) {
    char* masked_error = nullptr;
    ConninfoOptions masked(PQconninfoParse(mask_connection_password(connection_string).c_str(), &masked_error));
    if (masked) return "the password setting of the connection string is malformed";
    std::string text = masked_error ? trimmed(masked_error) : std::string("invalid connection string");
    if (masked_error) PQfreemem(masked_error);
    return text;
}

// The string's hosts give way to the judged lists while the policy is in force.
bool is_pinned_key(std::string_view key) { return key == "host" || key == "hostaddr" || key == "port"; }

Result<PostgresClientPtr, std::string> connect_plain(const std::string& connection_string, std::string_view op) {
    char* parse_error = nullptr;
    ConninfoOptions options(PQconninfoParse(connection_string.c_str(), &parse_error));
    if (parse_error) PQfreemem(parse_error);
    if (!options) return fail(parse_error_text(connection_string));
    auto pinned = pin_postgres_hosts(options.get(), op);
    if (!pinned) return fail(std::move(pinned).error());
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (auto* option = options.get(); option->keyword; ++option) {
        if (!option->val) continue;
        std::string_view key = option->keyword;
        if (*pinned && is_pinned_key(key)) continue;
        if (key == "sslmode") {
            std::string_view mode = option->val;
            if (mode == "require" || mode == "verify-ca" || mode == "verify-full") {
                return fail("sslmode=" + std::string(mode) +
                            " needs TLS, which the plain connect never uses; use db_connect_postgres_tls");
            }
            continue;
        }
        keys.push_back(option->keyword);
        values.push_back(option->val);
    }
    if (*pinned) {
        keys.insert(keys.end(), {"host", "hostaddr", "port"});
        values.insert(values.end(), {(*pinned)->host.c_str(), (*pinned)->hostaddr.c_str(), (*pinned)->port.c_str()});
    }
    // libpq's default (prefer) would try TLS first.
    keys.push_back("sslmode");
    values.push_back("disable");
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!conn) return fail(std::string("out of memory"));
    PostgresClientPtr client(new PostgresClient(conn));
    // libpq's connect messages name hosts, ports, users and databases,
    // never the password.
    if (PQstatus(conn) != CONNECTION_OK) return fail(connection_error(conn));
    return client;
}

}  // namespace

Result<PostgresClientPtr, std::string> connect_postgres_plain(const std::string& connection_string,
                                                              std::string_view op) {
    return answer_outside_runtime([&] { return connect_plain(connection_string, op); });
}

Result<uint64_t, std::string> postgres_execute(ConnectionSlotRef slot, std::string sql, std::vector<SqlParam> params) {
    return with_client<uint64_t>(slot, [&](PostgresClient& client) -> Result<uint64_t, std::string> {
        auto done = run_statement(client, sql, params);
        if (!done) return fail(std::move(done.error()));
        const char* count = PQcmdTuples(done->get());
        return static_cast<uint64_t>(count && *count ? std::strtoull(count, nullptr, 10) : 0);
    });
}

Result<PostgresRows, std::string> postgres_query(ConnectionSlotRef slot, std::string sql, std::vector<SqlParam> params) {
    return with_client<PostgresRows>(slot,
                                     [&](PostgresClient& client) { return run_statement(client, sql, params); });
}

Status<std::string> postgres_begin(ConnectionSlotRef slot) {
    return run_fixed(slot, "BEGIN", "Failed to begin transaction: ");
}

Status<std::string> postgres_commit(ConnectionSlotRef slot) {
    return run_fixed(slot, "COMMIT", "Failed to commit transaction: ");
}

Status<std::string> postgres_rollback(ConnectionSlotRef slot) {
    return run_fixed(slot, "ROLLBACK", "Failed to rollback transaction: ");
}

Result<PostgresRows, std::string> postgres_last_insert_id(ConnectionSlotRef slot) {
    return with_client<PostgresRows>(slot,
                                     [&](PostgresClient& client) { return run_statement(client, "SELECT lastval()", {}); });
}

Status<std::string> postgres_simple_statement(PostgresClient& client, const std::string& sql) {
    return answer_outside_runtime([&]() -> Status<std::string> {
        PGconn* conn = client.connection;
        client.declared_types.clear();
        if (PQsendQuery(conn, sql.c_str()) != 1) return fail(connection_error(conn));
        std::optional<std::string> error;
        while (PGresult* raw = PQgetResult(conn)) {
            PostgresRows result(raw);
            if (!error && !is_success(result.get())) error = result_error(conn, result.get());
        }
        if (error) return fail(std::move(*error));
        return Unit{};
    });
}

Status<std::string> postgres_close(PostgresClientPtr client) {
    run_outside_runtime([&] { client.reset(); });
    return Unit{};
}

}  // namespace zorv
