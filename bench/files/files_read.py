# open().read() of a 1 MiB text file, 200 times.
total = 0
for _ in range(200):
    with open("input.txt", encoding="utf-8") as f:
        total += len(f.read())
print(total)
