# The MySQL cases run against the scratch MariaDB server (tests/peers/run_database.sh).
# They keep their rows in temporary tables: a case and its cross run share
# the server at the same time.
zorv_database_cases(database_mysql)
