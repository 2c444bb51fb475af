# ProcessPoolExecutor(LIMIT).map over 10,000 ints, pool start-up included;
# prints the microseconds of the map and a checksum.
import os
import time
from concurrent.futures import ProcessPoolExecutor


def work(n):
    s = 0
    i = 0
    while i < 2000:
        s = (s + i * n) % 1000003
        i = i + 1
    return s


if __name__ == "__main__":
    limit = int(os.environ["LIMIT"])
    xs = list(range(10000))
    start = time.perf_counter()
    with ProcessPoolExecutor(limit) as pool:
        out = list(pool.map(work, xs))
    took = time.perf_counter() - start
    total = 0
    for v in out:
        total = (total + v) % 1000003
    print(f"{int(took * 1000000)} {total}")
