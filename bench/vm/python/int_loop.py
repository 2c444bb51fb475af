def count(n):
    total = 0
    i = 0
    while i < n:
        total = total + i % 7
        i += 1
    return total
print(count(10000000))
