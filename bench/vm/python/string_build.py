def build(n):
    parts = []
    i = 0
    while i < n:
        parts.append(f"item {i}, ")
        i += 1
    return "".join(parts)
def concat(n):
    s = ""
    i = 0
    while i < n:
        s = s + f"x{i % 10}"
        i += 1
    return s
print(len(build(500000)), len(concat(20000)))
