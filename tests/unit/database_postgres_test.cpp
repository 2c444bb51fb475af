#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "interpreter/async_runtime.hpp"
#include "interpreter/native_functions/database/postgres.hpp"
#include "interpreter/native_functions/database/rows.hpp"

using namespace zorv;
using namespace std::chrono_literals;

namespace {

SqlParam integer(int64_t v) { return SqlParam{SqlParam::Kind::Integer, v}; }
SqlParam number(double v) { return SqlParam{SqlParam::Kind::Float, 0, v}; }
SqlParam boolean(bool v) { return SqlParam{SqlParam::Kind::Boolean, 0, 0, v}; }
SqlParam null() { return SqlParam{}; }
SqlParam text(std::string v) { return SqlParam{SqlParam::Kind::Text, 0, 0, false, std::move(v)}; }
SqlParam bytes(std::string v) { return SqlParam{SqlParam::Kind::Bytes, 0, 0, false, std::move(v)}; }

struct EncodeCase {
    SqlParam param;
    Oid oid;
    const char* type;
    std::optional<std::string> bytes;  // wire bytes, none for SQL NULL
    const char* error = nullptr;
};

}  // namespace

TEST(DatabasePostgres, ParametersEncodeForTheirDeclaredType) {
    const EncodeCase cases[] = {
        {integer(-2), 20, "int8", std::string("\xff\xff\xff\xff\xff\xff\xff\xfe", 8)},
        {integer(2147483647), 23, "int4", std::string("\x7f\xff\xff\xff", 4)},
        {integer(-2147483648LL), 23, "int4", std::string("\x80\x00\x00\x00", 4)},
        {integer(2147483648LL), 23, "int4", {}, "PostgreSQL int4 parameter out of range"},
        {integer(-32768), 21, "int2", std::string("\x80\x00", 2)},
        {integer(-32769), 21, "int2", {}, "PostgreSQL int2 parameter out of range"},
        {integer(1), 701, "float8", {}, "Zorv PostgreSQL parameter is incompatible with float8"},
        {integer(1), 1700, "numeric", {}, "Zorv PostgreSQL parameter is incompatible with numeric"},
        {number(1.5), 701, "float8", std::string("\x3f\xf8\x00\x00\x00\x00\x00\x00", 8)},
        {number(16777217.0), 700, "float4", std::string("\x4b\x80\x00\x00", 4)},
        {number(1.5), 1700, "numeric", {}, "Zorv PostgreSQL parameter is incompatible with numeric"},
        {number(1.5), 23, "int4", {}, "Zorv PostgreSQL parameter is incompatible with int4"},
        {boolean(true), 16, "bool", std::string("\x01", 1)},
        {boolean(false), 16, "bool", std::string("\x00", 1)},
        {boolean(true), 23, "int4", {}, "Zorv PostgreSQL parameter is incompatible with int4"},
        {null(), 23, "int4", std::nullopt},
        {null(), 424242, "billing.currency", std::nullopt},
        {text("hé"), 25, "text", std::string("hé")},
        {text("a"), 1043, "varchar", std::string("a")},
        {text("a"), 1042, "bpchar", std::string("a")},
        {text("a"), 19, "name", std::string("a")},
        {text("a"), 705, "unknown", std::string("a")},
        {text("Ab"), 90001, "citext", std::string("Ab")},
        {text("a.b"), 90002, "ext.ltree", std::string("\x01" "a.b")},
        {text("a.*"), 90003, "lquery", std::string("\x01" "a.*")},
        {text("1"), 23, "int4", {}, "Zorv PostgreSQL parameter is incompatible with int4"},
        {text("x"), 90004, "billing.currency", {}, "Zorv PostgreSQL parameter is incompatible with billing.currency"},
        {text("x"), 17, "bytea", {}, "Zorv PostgreSQL parameter is incompatible with bytea"},
        {bytes(std::string("\x00\xff", 2)), 17, "bytea", std::string("\x00\xff", 2)},
        {bytes("x"), 25, "text", {}, "Zorv PostgreSQL parameter is incompatible with text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sql_param_debug_text(c.param) + " as " + c.type);
        auto encoded = encode_sql_param(c.param, c.oid, c.type);
        if (c.error) {
            ASSERT_FALSE(encoded.ok());
            EXPECT_EQ(encoded.error(), c.error);
        } else {
            ASSERT_TRUE(encoded.ok()) << encoded.error();
            EXPECT_EQ(*encoded, c.bytes);
        }
    }
}

TEST(DatabasePostgres, ScriptValuesBecomeParametersAndSecretsAreRefused) {
    std::vector<Value> values = {Value::from_int(7), Value::from_float(2.5), value_string_from_str("s"),
                                 Value::from_bool(true), Value::null(), value_bytes({0, 255}),
                                 value_array({Value::from_int(1)})};
    auto params = values_to_postgres_params(values);
    ASSERT_TRUE(params.ok()) << params.error();
    std::vector<std::string> shown;
    for (const auto& param : *params) shown.push_back(sql_param_debug_text(param));
    EXPECT_EQ(shown, (std::vector<std::string>{"Integer(7)", "Float(2.5)", "Text(\"s\")", "Boolean(true)", "Null",
                                               "Bytes(2 bytes)", "Text(\"[1]\")"}));

    std::vector<Value> with_secret = {Value::from_int(1), value_secret("hunter2")};
    auto refused = values_to_postgres_params(with_secret);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), secret_parameter_error(2));
    EXPECT_EQ(refused.error().find("hunter2"), std::string::npos);
}

TEST(DatabasePostgres, ClosedSlotFailsWithoutPrefix) {
    auto slot = make_connection_slot(std::monostate{});
    auto begun = postgres_begin(slot);
    ASSERT_FALSE(begun.ok());
    EXPECT_EQ(begun.error(), "database connection is closed");
    auto queried = postgres_query(slot, "SELECT 1", {});
    ASSERT_FALSE(queried.ok());
    EXPECT_EQ(queried.error(), "database connection is closed");
}

TEST(DatabasePostgres, PlainConnectRefusesTlsModesAndHidesPasswords) {
    auto refused = connect_postgres_plain("host=127.0.0.1 port=1 sslmode=require", "db_connect");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("sslmode=require"), std::string::npos);
    auto unparsed = connect_postgres_plain("postgresql://u:p%zzsecret@127.0.0.1/db", "db_connect");
    ASSERT_FALSE(unparsed.ok());
    EXPECT_EQ(unparsed.error().find("p%zzsecret"), std::string::npos) << unparsed.error();
}

namespace {

// The scratch server's connection text, when the tests run beside one.
std::optional<std::string> peer_connection() {
    const char* dir = std::getenv("ZORV_DB_PEERS");
    if (!dir) return std::nullopt;
    std::ifstream in(std::string(dir) + "/postgres.conn");
    std::string line;
    if (!in || !std::getline(in, line) || line.empty()) return std::nullopt;
    return line;
}

struct NoticeSeen {
    std::thread::id thread;
    EnterState state = EnterState::Entered;
};

void record_notice(void* arg, const char*) {
    auto* seen = static_cast<NoticeSeen*>(arg);
    seen->thread = std::this_thread::get_id();
    seen->state = current_enter_state();
}

}  // namespace

// A client call started inside the runtime runs on a thread of its own
// where no runtime context is current; its result is the same.
TEST(DatabasePostgresServer, CallsInsideTheRuntimeRunOnAnotherThread) {
    auto conninfo = peer_connection();
    if (!conninfo) GTEST_SKIP() << "no scratch PostgreSQL server";
    auto client = connect_postgres_plain(*conninfo, "db_connect");
    ASSERT_TRUE(client.ok()) << client.error();
    NoticeSeen seen;
    PQsetNoticeProcessor((*client)->connection, record_notice, &seen);
    auto slot = make_connection_slot(std::move(*client));
    const std::string notice = "DO $$ BEGIN RAISE NOTICE 'n'; END $$";

    ASSERT_TRUE(postgres_execute(slot, notice, {}).ok());
    EXPECT_EQ(seen.thread, std::this_thread::get_id());

    std::promise<std::thread::id> task_thread;
    std::promise<std::optional<int64_t>> task_value;
    spawn_on_runtime(shared_runtime(), [&] {
        task_thread.set_value(std::this_thread::get_id());
        auto done = postgres_execute(slot, notice, {});
        auto rows = postgres_query(slot, "SELECT $1::int8 + 1 AS v", {integer(41)});
        task_value.set_value(done.ok() && rows.ok() ? postgres_row_get_i64(*rows) : std::nullopt);
    });
    auto value = task_value.get_future();
    ASSERT_EQ(value.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(value.get(), 42);
    EXPECT_NE(seen.thread, task_thread.get_future().get());
    EXPECT_EQ(seen.state, EnterState::NotEntered);
}
