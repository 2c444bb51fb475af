n = 200000
ks = ["k%d" % i for i in range(n)]
total = 0
for _ in range(5):
    for k in ks:
        total = total + 2
print(len(ks), total)
