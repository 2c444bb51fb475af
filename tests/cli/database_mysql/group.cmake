# The MySQL cases run against the scratch MariaDB server (tests/peers/run_database.sh).
zorv_database_cases(database_mysql)
