# Stands in for a Python script that is killed, run by sh.
kill -9 $$
