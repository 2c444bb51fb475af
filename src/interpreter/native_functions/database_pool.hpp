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
#include "poisoning_mutex.hpp"
#include "result.hpp"

namespace zorv {

// The options of a pool as the script gave them, in the map's order.
using PoolOptionMap = std::vector<std::pair<std::string, Value>>;

struct DatabasePoolHandle;  // database_pool.cpp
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
// total, in_use, available, waiters, min, max, closed and the counters.
std::vector<std::pair<std::string, uint64_t>> pool_stats(const DatabasePoolRef& pool);

// The pool's connection text (for the handles it lends).
const std::string& pool_connection_text(const DatabasePoolHandle& pool);

}  // namespace zorv
