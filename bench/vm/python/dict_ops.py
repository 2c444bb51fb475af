def fill(n):
    d = {}
    i = 0
    while i < n:
        d[f"k{i}"] = i
        i += 1
    return d
def probe(d, n):
    total = 0
    i = 0
    while i < n:
        total = total + d[f"k{i % 1000}"]
        i += 1
    return total
d = fill(200000)
print(len(d), probe(d, 1000000))
