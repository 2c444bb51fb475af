items = []
for i in range(20000):
    items.append(i)
total = 0
for _ in range(50):
    for i in range(20000):
        total = total + items[i]
print(len(items), total)
