def sieve(n):
    flags = []
    i = 0
    while i <= n:
        flags.append(True)
        i += 1
    count = 0
    p = 2
    while p <= n:
        if flags[p]:
            count += 1
            m = p * p
            while m <= n:
                flags[m] = False
                m += p
        p += 1
    return count
print(sieve(2000000))
