# hash2, from the benchmarks game's earlier programs: one dictionary of
# 10,000 keys added into a second one N times, key by key.
def main():
    N = 300
    hash1 = {}
    for i in range(10000):
        hash1['foo_' + str(i)] = i
    hash2 = {}
    for i in range(N):
        for k in hash1:
            hash2[k] = hash2.get(k, 0) + hash1[k]
    print("hash2", hash1['foo_1'], hash1['foo_9999'], hash2['foo_1'], hash2['foo_9999'])


main()
