# Storage, from the are-we-fast-yet suite (Python port; Copyright (c)
# 2001-2021 see its AUTHORS.md, MIT licence; based on the SOM benchmarks).
ITER = 40


class Random:
    def __init__(self):
        self._seed = 74755

    def next(self):
        self._seed = ((self._seed * 1309) + 13849) & 65535
        return self._seed


class Storage:
    def __init__(self):
        self._count = 0

    def benchmark(self):
        random = Random()
        self._count = 0
        self._build_tree_depth(7, random)
        return self._count

    def _build_tree_depth(self, depth, random):
        self._count += 1
        if depth == 1:
            return [None] * (random.next() % 10 + 1)

        arr = [None] * 4
        for i in range(4):
            arr[i] = self._build_tree_depth(depth - 1, random)
        return arr

    def verify_result(self, result):
        return result == 5461


bench = Storage()
for _ in range(ITER):
    result = bench.benchmark()
    if not bench.verify_result(result):
        raise SystemExit("storage: wrong result")
print("storage", result)
