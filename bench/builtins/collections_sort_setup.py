n = 1000000
xs = [(i * 2654435761) % 4294967296 for i in range(n)]
print(len(xs))
