# str.upper over 200,000 strings in a list comprehension.
import time

if __name__ == "__main__":
    xs = ["straße nummer " + str(i) for i in range(200000)]
    start = time.perf_counter()
    out = [s.upper() for s in xs]
    took = time.perf_counter() - start
    print(f"{int(took * 1000000)} {len(out)} {out[199999]}")
