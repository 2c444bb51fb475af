# 10,000 parameterised statements, one result row each (psycopg2).
import os

import psycopg2

with open(os.path.join(os.environ["ZORV_DB_PEERS"], "postgres.conn")) as f:
    conninfo = f.read().strip()
# The same transport as zorv's plain connect: no TLS.
db = psycopg2.connect(conninfo + " sslmode=disable")
db.autocommit = True
cur = db.cursor()
total = 0
for i in range(10000):
    cur.execute("SELECT %s::int4 + 1 AS v", (i,))
    total += cur.fetchone()[0]
print(total)
