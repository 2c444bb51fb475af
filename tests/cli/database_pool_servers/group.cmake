# Pools against the scratch PostgreSQL and MariaDB servers.
zorv_database_cases(database_pool_servers)
