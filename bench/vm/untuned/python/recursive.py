# recursive, from the benchmarks game's earlier programs: Ackermann,
# Fibonacci on Ints and Floats and Takeuchi on Ints and Floats (Ackermann
# kept to (3, 4): zorv calls nest at most 256 deep).
import sys

sys.setrecursionlimit(100000)


def ack(m, n):
    if m == 0:
        return n + 1
    if n == 0:
        return ack(m - 1, 1)
    return ack(m - 1, ack(m, n - 1))


def fib(n):
    if n < 2:
        return 1
    return fib(n - 2) + fib(n - 1)


def fibfp(n):
    if n < 2.0:
        return 1.0
    return fibfp(n - 2.0) + fibfp(n - 1.0)


def tak(x, y, z):
    if y < x:
        return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
    return z


def takfp(x, y, z):
    if y < x:
        return takfp(takfp(x - 1.0, y, z), takfp(y - 1.0, z, x), takfp(z - 1.0, x, y))
    return z


n = 7
print("Ack(3,4): %d" % ack(3, 4))
print("Fib(%d): %d" % (25 + n, int(fibfp(25.0 + n))))
print("Tak(%d,%d,%d): %d" % (3 * n, 2 * n, n, tak(3 * n, 2 * n, n)))
print("Fib(3): %d" % fib(3))
print("Tak(3.0,2.0,1.0): %d" % int(takfp(3.0, 2.0, 1.0)))
