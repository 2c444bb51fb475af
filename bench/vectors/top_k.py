# The same search in NumPy, matrix already in a float64 array: best of five
# calls in milliseconds.
import time
import numpy as np

rows, dims = 100000, 32
seed = 12345
values = np.empty(rows * dims)
for i in range(rows * dims):
    seed = (seed * 1103515245 + 12345) % 2147483648
    values[i] = seed / 2147483648.0 - 0.5
matrix = values.reshape(rows, dims)
query = matrix[7].copy()


def top_k(query, matrix, k):
    scores = (matrix @ query) / (np.linalg.norm(matrix, axis=1) * np.linalg.norm(query))
    np.clip(scores, -1.0, 1.0, out=scores)
    order = np.lexsort((np.arange(len(scores)), -scores))[:k]
    return order, scores[order]


best = None
for _ in range(5):
    start = time.perf_counter()
    top_k(query, matrix, 10)
    took = time.perf_counter() - start
    best = took if best is None or took < best else best
print(best * 1000.0)
