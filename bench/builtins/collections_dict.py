n = 200000
ks = ["k%d" % i for i in range(n)]
d = {}
for k in ks:
    d[k] = 1
total = 0
for _ in range(5):
    for k in ks:
        total = total + d.get(k) + (1 if k in d else 0)
print(len(d), total, len(sorted(d.keys())))
