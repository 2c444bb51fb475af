# The database clients: libpq, libmariadb and SQLite; OpenSSL for the
# PostgreSQL TLS checks.
list(REMOVE_ITEM ZORV_CORE_LIBRARIES PkgConfig::DATABASE_CLIENTS)
zorv_lazy_library(database
  SOURCES src/interpreter/database_handle.cpp
          src/interpreter/native_functions/database/database.cpp
          src/interpreter/native_functions/database/mysql.cpp
          src/interpreter/native_functions/database/mysql_rows.cpp
          src/interpreter/native_functions/database/mysql_url.cpp
          src/interpreter/native_functions/database/pool.cpp
          src/interpreter/native_functions/database/postgres.cpp
          src/interpreter/native_functions/database/postgres_destinations.cpp
          src/interpreter/native_functions/database/postgres_tls.cpp
          src/interpreter/native_functions/database/rollback.cpp
          src/interpreter/native_functions/database/rows_postgres.cpp
          src/interpreter/native_functions/database/sqlite.cpp
  LIBRARIES PkgConfig::DATABASE_CLIENTS OpenSSL::SSL OpenSSL::Crypto)
