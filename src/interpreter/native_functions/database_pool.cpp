#include "interpreter/native_functions/database_pool.hpp"

namespace zorv {

struct DatabasePoolHandle {
    std::string type;
    std::string connection;
    uint64_t max_connections = 20;
};

namespace {
std::string not_built() { return "database pools are not available yet"; }
}  // namespace

Result<DatabasePoolRef, std::string> parse_pool_options(std::string, std::string, const PoolOptionMap&,
                                                        std::shared_ptr<const std::string>, bool) {
    return fail(not_built());
}
Result<DatabasePoolRef, std::string> create_postgres_tls_pool(std::string, std::string, const PoolOptionMap&) {
    return fail(not_built());
}
Result<PooledConnection, std::string> acquire_pooled_connection(const DatabasePoolRef&) { return fail(not_built()); }
Status<std::string> release_pooled_connection(const DatabasePoolRef&, DatabaseKind, const ConnectionSlotRef&) {
    return fail(not_built());
}
void close_pool(const DatabasePoolRef&) {}
std::vector<std::pair<std::string, uint64_t>> pool_stats(const DatabasePoolRef&) { return {}; }
const std::string& pool_connection_text(const DatabasePoolHandle& pool) { return pool.connection; }

std::string database_pool_display_text(const DatabasePoolHandle& pool) {
    return "DatabasePool(type=" + pool.type + ", max=" + std::to_string(pool.max_connections) + ")";
}

}  // namespace zorv
