#include "interpreter/native_functions/database_postgres.hpp"

namespace zorv {

Result<PostgresClientPtr, std::string> prepare_postgres_verified_tls(std::string_view, std::string_view,
                                                                    std::chrono::nanoseconds, uint64_t) {
    return fail(std::string("verified PostgreSQL TLS is not available yet"));
}

}  // namespace zorv
