# SciMark sparse matrix multiply, from the pyperformance suite (MIT
# licence): a 1000 x 1000 matrix of 50,000 entries in compressed-row form
# times a vector, repeated. The vector and the entries are filled (the
# suite leaves them zero) so the product has a sum to check.
from array import array


def SparseCompRow_matmult(M, y, val, row, col, x, num_iterations):
    for _ in range(num_iterations):
        for r in range(M):
            sa = 0.0
            for i in range(row[r], row[r + 1]):
                sa += x[col[i]] * val[i]
            y[r] = sa


def bench_SparseMatMult(cycles, N, nz):
    x = array('d', [0]) * N
    y = array('d', [0]) * N
    for i in range(N):
        x[i] = float(i % 10)

    nr = nz // N
    anz = nr * N
    val = array('d', [0]) * anz
    col = array('i', [0]) * nz
    row = array('i', [0]) * (N + 1)

    row[0] = 0
    for r in range(N):
        rowr = row[r]
        step = r // nr
        row[r + 1] = rowr + nr
        if step < 1:
            step = 1
        for i in range(nr):
            col[rowr + i] = i * step
            val[rowr + i] = 0.5

    SparseCompRow_matmult(N, y, val, row, col, x, cycles)
    return y


y = bench_SparseMatMult(40, 1000, 50 * 1000)
total = 0.0
for v in y:
    total += v
if total != 96875.0:
    raise SystemExit("scimark_sparse_mat_mult: wrong result %r" % total)
print("scimark_sparse_mat_mult", int(total))
