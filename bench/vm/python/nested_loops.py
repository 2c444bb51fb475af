def grid(n):
    total = 0
    for i in range(n):
        for j in range(n):
            total = total + (i * j) % 11
    return total
print(grid(2000))
