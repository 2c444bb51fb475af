# One 100,000-row query, each row a dict as zorv gives it; the sum keeps
# every row read.
import sqlite3

con = sqlite3.connect("items.db")
cur = con.execute("SELECT id, name, score, note FROM items")
names = [d[0] for d in cur.description]
rows = [dict(zip(names, r)) for r in cur]
total = 0
for row in rows:
    total = total + row["id"]
print(str(len(rows)) + " " + str(total))
