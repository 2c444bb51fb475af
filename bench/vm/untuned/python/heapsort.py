# heapsort, from the benchmarks game's earlier programs: N numbers from a
# linear congruential generator sorted in place by heap sort (1-based).
IM = 139968
IA = 3877
IC = 29573
LAST = 42


def gen_random(max):
    global LAST
    LAST = (LAST * IA + IC) % IM
    return (max * LAST) / IM


def heapsort(n, ra):
    ir = n
    l = (n >> 1) + 1
    while True:
        if l > 1:
            l -= 1
            rra = ra[l]
        else:
            rra = ra[ir]
            ra[ir] = ra[1]
            ir -= 1
            if ir == 1:
                ra[1] = rra
                return
        i = l
        j = l << 1
        while j <= ir:
            if j < ir and ra[j] < ra[j + 1]:
                j += 1
            if rra < ra[j]:
                ra[i] = ra[j]
                i = j
                j += j
            else:
                j = ir + 1
        ra[i] = rra


N = 400000
ary = [0.0] * (N + 1)
for i in range(1, N + 1):
    ary[i] = gen_random(1.0)
heapsort(N, ary)
print("heapsort", int(ary[N] * 10000000000.0), int(ary[N // 2] * 10000000000.0))
