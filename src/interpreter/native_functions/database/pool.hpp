#pragma once
// Connection pools: reusable connections to one database, lent in arrival
// order up to a deadline, retired by lifetime and idle time at reuse,
// PostgreSQL sessions probed before lending and reset on return.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "interpreter/database_handle.hpp"
#include "interpreter/value.hpp"
#include "support/poisoning_mutex.hpp"
#include "support/result.hpp"

namespace zorv {

// The options of a pool as the script gave them, in the map's order.
using PoolOptionMap = std::vector<std::pair<std::string, Value>>;

using PoolClock = std::chrono::steady_clock;

// One acquirer's place in line; compared by identity.
struct WaiterToken {};
using WaiterRef = std::shared_ptr<WaiterToken>;

// A connection waiting in the pool to be lent again.
struct IdleConnection {
    DatabaseKind kind;
    ConnectionSlotRef slot;
    PoolClock::time_point created_at;
    PoolClock::time_point last_used;
};

// Everything the state lock guards.
struct PoolState {
    std::deque<WaiterRef> waiters;     // arrival order
    std::deque<IdleConnection> idle;   // returned at the back, lent from the front
    // Lent connections by slot identity, with their creation instants; the
    // pool holds no reference to a lent slot.
    std::unordered_map<const ConnectionSlot*, PoolClock::time_point> in_use;
    uint64_t total = 0;  // idle + lent + being opened, checked or reset
    uint64_t acquire_timeouts = 0;
    uint64_t connection_errors = 0;
    uint64_t evictions = 0;
    uint64_t health_check_failures = 0;
    uint64_t reset_failures = 0;
};

// The state with its lock and wakeup. Lent slots reach it through a weak
// reference, so a handle dropped unreleased can give its place back
// without keeping the pool alive.
struct PoolShared {
    PoisoningMutex mutex;
    std::condition_variable_any wakeup;  // waits on mutex.mutex
    PoolState state;                     // guarded by mutex
};

// The payload of a DatabasePool value, shared by all its copies.
struct DatabasePoolHandle {
    std::string type;        // as the script wrote it; checked when opening
    std::string connection;  // path, URL or connection string
    std::chrono::nanoseconds acquisition_timeout{};
    std::chrono::nanoseconds connect_timeout{};
    std::chrono::seconds idle_timeout{};
    std::chrono::seconds max_lifetime{};
    std::shared_ptr<PoolShared> shared = std::make_shared<PoolShared>();
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
    uint64_t min_connections = 2;
    uint64_t max_connections = 20;
    uint64_t statement_timeout_ms = 30000;
    // Present only for verified-TLS PostgreSQL pools.
    std::shared_ptr<const std::string> ca_bundle;
    bool health_check = true;
};
using DatabasePoolRef = std::shared_ptr<DatabasePoolHandle>;

// Reads and checks the options; opens nothing. `strict` refuses unknown
// keys. A CA bundle makes every connection verified-TLS PostgreSQL.
Result<DatabasePoolRef, std::string> parse_pool_options(std::string type, std::string connection,
                                                        const PoolOptionMap& options,
                                                        std::shared_ptr<const std::string> ca_bundle, bool strict);

// db_pool_postgres_tls: strict options, then min_connections opened now.
Result<DatabasePoolRef, std::string> create_postgres_tls_pool(std::string connection, std::string ca_bundle,
                                                              const PoolOptionMap& options);

struct PooledConnection {
    DatabaseKind kind;
    ConnectionSlotRef slot;
};

Result<PooledConnection, std::string> acquire_pooled_connection(const DatabasePoolRef& pool);
Status<std::string> release_pooled_connection(const DatabasePoolRef& pool, DatabaseKind kind,
                                              const ConnectionSlotRef& slot);
void close_pool(const DatabasePoolRef& pool);
// available, in_use, total, min, max, closed and the five event counters.
std::vector<std::pair<std::string, uint64_t>> pool_stats(const DatabasePoolRef& pool);

// The pool's connection text (for the handles it lends).
const std::string& pool_connection_text(const DatabasePoolHandle& pool);

}  // namespace zorv
