# The database clients: libpq, libmariadb and SQLite.
list(REMOVE_ITEM ZORV_CORE_LIBRARIES PkgConfig::DATABASE_CLIENTS)
zorv_lazy_library(database
  SOURCES src/interpreter/database_handle.cpp
          src/interpreter/native_functions/database.cpp
          src/interpreter/native_functions/database_mysql.cpp
          src/interpreter/native_functions/database_mysql_rows.cpp
          src/interpreter/native_functions/database_mysql_url.cpp
          src/interpreter/native_functions/database_pool.cpp
          src/interpreter/native_functions/database_postgres.cpp
          src/interpreter/native_functions/database_postgres_tls.cpp
          src/interpreter/native_functions/database_rollback.cpp
          src/interpreter/native_functions/database_rows_postgres.cpp
          src/interpreter/native_functions/database_sqlite.cpp
  LIBRARIES PkgConfig::DATABASE_CLIENTS)
