# partial_sums, from the benchmarks game's earlier programs: nine series
# summed term by term to N, each printed as its first nine decimals (the
# program printed "%0.9f"; the twins print the same digits as an Int).
from math import sin, cos

N = 1000000


def digits(x):
    return int(x * 1000000000.0)


def sums(n):
    a1 = a2 = a3 = a4 = a5 = a6 = a7 = a8 = a9 = 0.0
    twothirds = 2.0 / 3.0
    alt = -1.0
    k = 1
    while k <= n:
        k2 = float(k * k)
        k3 = k2 * k
        sk = sin(k)
        ck = cos(k)
        alt = -alt
        a1 += twothirds ** (k - 1)
        a2 += k ** -0.5
        a3 += 1.0 / (k * (k + 1.0))
        a4 += 1.0 / (k3 * sk * sk)
        a5 += 1.0 / (k3 * ck * ck)
        a6 += 1.0 / k
        a7 += 1.0 / k2
        a8 += alt / k
        a9 += alt / (2 * k - 1)
        k += 1
    return [digits(a) for a in (a1, a2, a3, a4, a5, a6, a7, a8, a9)]


print("partial_sums", *sums(N))
