n = 1000000
xs = [(i * 2654435761) % 4294967296 for i in range(n)]
check = 0
for _ in range(3):
    s = sorted(xs)
    check = check + s[0] + s[n - 1]
print(check)
