#include "interpreter/native_functions/database/pool.hpp"

#include <algorithm>

#include "interpreter/async_runtime.hpp"
#include "interpreter/native_functions/database/mysql.hpp"
#include "interpreter/native_functions/database/postgres.hpp"
#include "interpreter/native_functions/database/sqlite.hpp"

namespace zorv {

namespace {

const char* const kPoolLockPoisoned = "database pool lock poisoned";
const char* const kPoolClosed = "database pool is closed";

// ---- options ------------------------------------------------------------------------

const char* const kPoolOptionKeys[] = {
    "min_connections",      "max_connections",      "connection_timeout",
    "acquisition_timeout_ms", "connect_timeout_ms",   "idle_timeout_seconds",
    "max_lifetime_seconds",   "statement_timeout_ms", "health_check",
};

const Value* find_pool_option(const PoolOptionMap& options, std::string_view key) {
    for (const auto& [name, value] : options)
        if (name == key) return &value;
    return nullptr;
}

// An integer option: absent → the default; present, it must be an Int ≥ 0
// (Null counts as present), and then lie in [min, max].
Result<uint64_t, std::string> read_pool_integer_option(const PoolOptionMap& options, std::string_view key,
                                                       uint64_t fallback, uint64_t min, uint64_t max) {
    uint64_t value = fallback;
    if (const Value* given = find_pool_option(options, key)) {
        if (!given->is(ValueTag::Int) || given->as_int() < 0)
            return fail("pool option '" + std::string(key) + "' must be a non-negative integer");
        value = static_cast<uint64_t>(given->as_int());
    }
    if (value < min || value > max)
        return fail("pool option '" + std::string(key) + "' must be between " + std::to_string(min) + " and " +
                    std::to_string(max));
    return value;
}

std::chrono::nanoseconds milliseconds_option(uint64_t ms) {
    return std::chrono::seconds(ms / 1000) + std::chrono::nanoseconds((ms % 1000) * 1'000'000);
}

// ---- state lock helpers ----------------------------------------------------------------

// Gives one counted place back (never below zero); the caller holds the
// state lock and wakes the waiters.
void give_place_back(PoolState& state) {
    if (state.total > 0) state.total -= 1;
}

// Closes a connection the pool no longer counts. The slot's own drop frees
// whatever an orderly close left behind.
void close_pooled(DatabaseKind kind, const ConnectionSlotRef& slot) {
    (void)close_database_connection(kind, slot);
}

// ---- opening ---------------------------------------------------------------------------

Result<ConnectionSlotRef, std::string> wrap_pool_sqlite_connection(const std::string& path) {
    auto opened = sqlite_open_read_write(path);
    if (!opened) return fail("Failed to create SQLite connection: " + opened.error());
    return make_connection_slot(std::move(opened.value()));
}

Result<ConnectionSlotRef, std::string> mysql_connect_for_pool(const std::string& url) {
    auto options = parse_mysql_url(url);
    if (!options) return fail("Invalid MySQL connection string: " + options.error());
    auto connected = mysql_connect(options.value(), "db_pool");
    if (!connected) return fail("Failed to create MySQL connection: " + connected.error());
    return make_connection_slot(std::move(connected.value()));
}

Result<ConnectionSlotRef, std::string> connect_pool_postgres(const DatabasePoolHandle& pool) {
    auto connected = answer_outside_runtime([&]() -> Result<PostgresClientPtr, std::string> {
        if (pool.ca_bundle)
            return prepare_postgres_verified_tls(pool.connection, *pool.ca_bundle, pool.connect_timeout,
                                                 pool.statement_timeout_ms, "db_pool_postgres_tls");
        auto plain = connect_postgres_plain(pool.connection, "db_pool");
        if (!plain) return fail("Failed to create PostgreSQL connection: " + plain.error());
        return plain;
    });
    if (!connected) return fail(std::move(connected.error()));
    return make_connection_slot(std::move(connected.value()));
}

// Opens one connection into a new slot; never called under the state lock.
Result<PooledConnection, std::string> open_pool_connection(const DatabasePoolHandle& pool) {
    auto opened = [&](DatabaseKind kind, Result<ConnectionSlotRef, std::string> slot)
        -> Result<PooledConnection, std::string> {
        if (!slot) return fail(std::move(slot.error()));
        return PooledConnection{kind, std::move(slot.value())};
    };
    if (pool.ca_bundle || pool.type == "postgres" || pool.type == "postgresql")
        return opened(DatabaseKind::Postgres, connect_pool_postgres(pool));
    if (pool.type == "mysql") return opened(DatabaseKind::MySql, mysql_connect_for_pool(pool.connection));
    if (pool.type == "sqlite") return opened(DatabaseKind::Sqlite, wrap_pool_sqlite_connection(pool.connection));
    return fail("Unsupported database type: " + pool.type);
}

// ---- PostgreSQL session care -------------------------------------------------------------

// "SELECT 1" under the slot lock; a failed query or a poisoned lock is
// unhealthy.
bool check_pooled_postgres_health(const ConnectionSlotRef& slot) {
    return answer_outside_runtime([&] {
        auto use = lock_connection_mutex_postgres(*slot);
        if (!use) return false;
        return postgres_simple_statement(use->connection(), "SELECT 1").ok();
    });
}

// Leaves nothing of the last borrower's session behind.
Status<std::string> reset_pooled_postgres_session(const ConnectionSlotRef& slot, uint64_t statement_timeout_ms) {
    return answer_outside_runtime([&]() -> Status<std::string> {
        auto use = lock_connection_mutex_postgres(*slot);
        if (!use) {
            if (use.error() == ConnectionLockFailure::Poisoned)
                return fail(std::string("database pool connection lock poisoned"));
            return fail(std::string("database pool could not reset PostgreSQL session"));
        }
        const std::string statements[] = {"ROLLBACK", "DISCARD ALL",
                                           "SET statement_timeout = " + std::to_string(statement_timeout_ms)};
        for (const auto& sql : statements)
            if (!postgres_simple_statement(use->connection(), sql))
                return fail(std::string("database pool could not reset PostgreSQL session"));
        return Unit{};
    });
}

// ---- the line of acquirers --------------------------------------------------------------

void join_waiter_queue(PoolShared& shared, const WaiterRef& token) {
    PoisoningGuard guard(shared.mutex);
    shared.state.waiters.push_back(token);
}

// Leaving the line, for whatever reason, lets the next in line decide.
void waiter_queue_leave(PoolShared& shared, const WaiterRef& token) {
    PoisoningGuard guard(shared.mutex);
    auto& waiters = shared.state.waiters;
    waiters.erase(std::remove(waiters.begin(), waiters.end(), token), waiters.end());
    shared.wakeup.notify_all();
}

// What the front of the line was given: an idle connection, or (none) a
// reserved place to open a new one.
using Turn = std::optional<IdleConnection>;

Result<Turn, std::string> decide_turn(const DatabasePoolHandle& pool, PoisoningGuard& guard, const WaiterRef& token,
                                      PoolClock::time_point deadline) {
    PoolShared& shared = *pool.shared;
    PoolState& state = shared.state;
    for (;;) {
        if (guard.poisoned()) return fail(std::string(kPoolLockPoisoned));
        if (pool.closed->load()) return fail(std::string(kPoolClosed));
        if (PoolClock::now() >= deadline) {
            state.acquire_timeouts += 1;
            return fail(std::string("database pool acquisition deadline exceeded"));
        }
        if (!state.waiters.empty() && state.waiters.front() == token) {
            if (!state.idle.empty()) {
                IdleConnection taken = std::move(state.idle.front());
                state.idle.pop_front();
                return Turn(std::move(taken));
            }
            if (state.total < pool.max_connections) {
                state.total += 1;
                return Turn();
            }
        }
        // The guard keeps owning the mutex across the wait, which unlocks
        // and relocks it underneath.
        shared.wakeup.wait_until(shared.mutex.mutex, deadline);
    }
}

Result<Turn, std::string> wait_for_turn(const DatabasePoolHandle& pool, const WaiterRef& token,
                                        PoolClock::time_point deadline) {
    PoisoningGuard guard(pool.shared->mutex);
    auto turn = decide_turn(pool, guard, token, deadline);
    guard.unlock();
    waiter_queue_leave(*pool.shared, token);
    return turn;
}

void evict_pooled_connection(PoolShared& shared) {
    PoisoningGuard guard(shared.mutex);
    give_place_back(shared.state);
    shared.state.evictions += 1;
    shared.wakeup.notify_all();
}

bool expired(const DatabasePoolHandle& pool, const IdleConnection& idle) {
    auto now = PoolClock::now();
    return now - idle.created_at >= pool.max_lifetime || now - idle.last_used >= pool.idle_timeout;
}

// The lease hook: a lent slot freed without a release gives its place back.
void watch_lease(const DatabasePoolHandle& pool, ConnectionSlot& slot) {
    std::weak_ptr<PoolShared> weak = pool.shared;
    PoisoningGuard guard(slot.mutex);
    slot.on_drop = [weak](ConnectionSlot& dropped) {
        auto shared = weak.lock();
        if (!shared) return;
        PoisoningGuard state_guard(shared->mutex);
        if (shared->state.in_use.erase(&dropped) > 0) give_place_back(shared->state);
        shared->wakeup.notify_all();
    };
}

Result<PooledConnection, std::string> check_out_pooled_connection(const DatabasePoolHandle& pool,
                                                                  PooledConnection connection,
                                                                  PoolClock::time_point created_at) {
    PoolShared& shared = *pool.shared;
    PoisoningGuard guard(shared.mutex);
    if (guard.poisoned()) {
        guard.unlock();
        close_pooled(connection.kind, connection.slot);
        return fail(std::string(kPoolLockPoisoned));
    }
    if (pool.closed->load()) {
        give_place_back(shared.state);
        shared.wakeup.notify_all();
        guard.unlock();
        close_pooled(connection.kind, connection.slot);
        return fail(std::string(kPoolClosed));
    }
    shared.state.in_use[connection.slot.get()] = created_at;
    guard.unlock();
    watch_lease(pool, *connection.slot);
    return connection;
}

// A connection taken from idle, if it may still be lent.
bool reusable(const DatabasePoolHandle& pool, const IdleConnection& idle) {
    if (expired(pool, idle)) return false;
    if (idle.kind != DatabaseKind::Postgres || !pool.health_check) return true;
    if (check_pooled_postgres_health(idle.slot)) return true;
    PoisoningGuard guard(pool.shared->mutex);
    pool.shared->state.health_check_failures += 1;
    return false;
}

// Counts an opened connection as idle (a verified-TLS pool's warm start).
Status<std::string> add_opened_idle(const DatabasePoolHandle& pool, PooledConnection connection) {
    auto now = PoolClock::now();
    PoisoningGuard guard(pool.shared->mutex);
    if (guard.poisoned()) return fail(std::string(kPoolLockPoisoned));
    pool.shared->state.total += 1;
    pool.shared->state.idle.push_back(IdleConnection{connection.kind, std::move(connection.slot), now, now});
    return Unit{};
}

Status<std::string> return_connection_to_idle(const DatabasePoolHandle& pool, PooledConnection connection,
                                              PoolClock::time_point created_at) {
    PoolShared& shared = *pool.shared;
    PoisoningGuard guard(shared.mutex);
    if (guard.poisoned()) {
        guard.unlock();
        close_pooled(connection.kind, connection.slot);
        return fail(std::string(kPoolLockPoisoned));
    }
    bool dropped = pool.closed->load();
    if (dropped)
        give_place_back(shared.state);
    else
        shared.state.idle.push_back(IdleConnection{connection.kind, connection.slot, created_at, PoolClock::now()});
    shared.wakeup.notify_all();
    guard.unlock();
    if (dropped) close_pooled(connection.kind, connection.slot);
    return Unit{};
}

// Gives a counted place back after a failed step; a poisoned lock keeps
// the state as it is.
Status<std::string> drop_counted_place(PoolShared& shared) {
    PoisoningGuard guard(shared.mutex);
    if (guard.poisoned()) return fail(std::string(kPoolLockPoisoned));
    give_place_back(shared.state);
    shared.wakeup.notify_all();
    return Unit{};
}

}  // namespace

// ---- the interface -------------------------------------------------------------------------

Result<DatabasePoolRef, std::string> parse_pool_options(std::string type, std::string connection,
                                                        const PoolOptionMap& options,
                                                        std::shared_ptr<const std::string> ca_bundle, bool strict) {
    if (strict) {
        for (const auto& [key, value] : options) {
            bool known = std::any_of(std::begin(kPoolOptionKeys), std::end(kPoolOptionKeys),
                                     [&](const char* name) { return key == name; });
            if (!known) return fail("unknown pool option '" + key + "'");
        }
    }
    auto min = read_pool_integer_option(options, "min_connections", 2, 0, 64);
    if (!min) return fail(std::move(min.error()));
    auto max = read_pool_integer_option(options, "max_connections", 20, 1, 128);
    if (!max) return fail(std::move(max.error()));
    if (*min > *max) return fail(std::string("min_connections cannot be greater than max_connections"));
    auto connection_timeout = read_pool_integer_option(options, "connection_timeout", 30, 1, 300);
    if (!connection_timeout) return fail(std::move(connection_timeout.error()));
    auto acquisition = read_pool_integer_option(options, "acquisition_timeout_ms", *connection_timeout * 1000, 100,
                                                300000);
    if (!acquisition) return fail(std::move(acquisition.error()));
    auto connect = read_pool_integer_option(options, "connect_timeout_ms", 10000, 100, 300000);
    if (!connect) return fail(std::move(connect.error()));
    auto idle = read_pool_integer_option(options, "idle_timeout_seconds", 300, 1, 86400);
    if (!idle) return fail(std::move(idle.error()));
    auto lifetime = read_pool_integer_option(options, "max_lifetime_seconds", 1800, 1, 86400);
    if (!lifetime) return fail(std::move(lifetime.error()));
    auto statement = read_pool_integer_option(options, "statement_timeout_ms", 30000, 1, 300000);
    if (!statement) return fail(std::move(statement.error()));
    bool health_check = true;
    if (const Value* given = find_pool_option(options, "health_check")) {
        if (!given->is(ValueTag::Bool)) return fail(std::string("pool option 'health_check' must be a boolean"));
        health_check = given->as_bool();
    }

    auto pool = std::make_shared<DatabasePoolHandle>();
    pool->type = std::move(type);
    pool->connection = std::move(connection);
    pool->acquisition_timeout = milliseconds_option(*acquisition);
    pool->connect_timeout = milliseconds_option(*connect);
    pool->idle_timeout = std::chrono::seconds(*idle);
    pool->max_lifetime = std::chrono::seconds(*lifetime);
    pool->min_connections = *min;
    pool->max_connections = *max;
    pool->statement_timeout_ms = *statement;
    pool->ca_bundle = std::move(ca_bundle);
    pool->health_check = health_check;
    return pool;
}

Result<DatabasePoolRef, std::string> create_postgres_tls_pool(std::string connection, std::string ca_bundle,
                                                              const PoolOptionMap& options) {
    auto parsed = parse_pool_options("postgres", std::move(connection), options,
                                     std::make_shared<const std::string>(std::move(ca_bundle)), true);
    if (!parsed) return parsed;
    DatabasePoolRef pool = std::move(parsed.value());
    for (uint64_t i = 0; i < pool->min_connections; ++i) {
        auto opened = open_pool_connection(*pool);
        if (!opened) return fail(std::move(opened.error()));
        auto added = add_opened_idle(*pool, std::move(opened.value()));
        if (!added) return fail(std::move(added.error()));
    }
    return pool;
}

Result<PooledConnection, std::string> acquire_pooled_connection(const DatabasePoolRef& pool) {
    // Fixed for the whole call, also across restarts after evictions.
    const auto deadline = PoolClock::now() + pool->acquisition_timeout;
    for (;;) {
        auto token = std::make_shared<WaiterToken>();
        join_waiter_queue(*pool->shared, token);
        auto turn = wait_for_turn(*pool, token, deadline);
        if (!turn) return fail(std::move(turn.error()));

        if (turn.value()) {
            IdleConnection idle = std::move(*turn.value());
            if (reusable(*pool, idle))
                return check_out_pooled_connection(*pool, PooledConnection{idle.kind, idle.slot}, idle.created_at);
            // Evicted: back to the end of the line.
            evict_pooled_connection(*pool->shared);
            close_pooled(idle.kind, idle.slot);
            continue;
        }

        auto opened = open_pool_connection(*pool);
        if (!opened) {
            PoisoningGuard guard(pool->shared->mutex);
            if (guard.poisoned()) return fail(std::string(kPoolLockPoisoned));
            give_place_back(pool->shared->state);
            pool->shared->state.connection_errors += 1;
            pool->shared->wakeup.notify_all();
            return fail(std::move(opened.error()));
        }
        return check_out_pooled_connection(*pool, std::move(opened.value()), PoolClock::now());
    }
}

Status<std::string> release_pooled_connection(const DatabasePoolRef& pool, DatabaseKind kind,
                                              const ConnectionSlotRef& slot) {
    PoolShared& shared = *pool->shared;
    PoolClock::time_point created_at;
    {
        PoisoningGuard guard(shared.mutex);
        if (guard.poisoned()) return fail(std::string(kPoolLockPoisoned));
        auto lent = shared.state.in_use.find(slot.get());
        if (lent == shared.state.in_use.end())
            return fail(std::string("connection is not checked out from this pool"));
        created_at = lent->second;
        shared.state.in_use.erase(lent);
    }

    // Every copy of the script's value is closed from here on.
    DatabaseConnection live;
    auto taken = lock_connection_for_take(*slot);
    if (taken) {
        live = std::exchange(slot->connection, std::monostate{});
        slot->on_drop = nullptr;
        taken->unlock();
    }
    if (!taken || std::holds_alternative<std::monostate>(live)) {
        auto dropped = drop_counted_place(shared);
        if (!dropped) return dropped;
        if (!taken) return fail(std::move(taken.error()));
        return Unit{};
    }

    PooledConnection connection{kind, make_connection_slot(std::move(live))};
    if (pool->closed->load()) {
        auto dropped = drop_counted_place(shared);
        if (!dropped) return dropped;
        close_pooled(connection.kind, connection.slot);
        return Unit{};
    }
    if (kind == DatabaseKind::Postgres) {
        auto reset = reset_pooled_postgres_session(connection.slot, pool->statement_timeout_ms);
        if (!reset) {
            {
                PoisoningGuard guard(shared.mutex);
                if (guard.poisoned()) return fail(std::string(kPoolLockPoisoned));
                give_place_back(shared.state);
                shared.wakeup.notify_all();
                shared.state.reset_failures += 1;
            }
            close_pooled(connection.kind, connection.slot);
            return reset;
        }
    }
    return return_connection_to_idle(*pool, std::move(connection), created_at);
}

void close_pool(const DatabasePoolRef& pool) {
    pool->closed->store(true);
    std::deque<IdleConnection> drained;
    {
        PoisoningGuard guard(pool->shared->mutex);
        PoolState& state = pool->shared->state;
        drained.swap(state.idle);
        state.total -= std::min<uint64_t>(state.total, drained.size());
        pool->shared->wakeup.notify_all();
    }
    // Closed after the state lock is gone, so no slot lock nests in it.
    for (auto& idle : drained) close_pooled(idle.kind, idle.slot);
}

std::vector<std::pair<std::string, uint64_t>> pool_stats(const DatabasePoolRef& pool) {
    PoisoningGuard guard(pool->shared->mutex);
    const PoolState& state = pool->shared->state;
    return {
        {"available", state.idle.size()},
        {"in_use", state.in_use.size()},
        {"total", state.total},
        {"min", pool->min_connections},
        {"max", pool->max_connections},
        {"closed", pool->closed->load() ? 1 : 0},
        {"acquire_timeouts", state.acquire_timeouts},
        {"connection_errors", state.connection_errors},
        {"evictions", state.evictions},
        {"health_check_failures", state.health_check_failures},
        {"reset_failures", state.reset_failures},
    };
}

const std::string& pool_connection_text(const DatabasePoolHandle& pool) { return pool.connection; }

}  // namespace zorv
