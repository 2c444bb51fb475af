# The same pages with os.scandir and a bounded heap of the smallest names.
import heapq
import os

names = 0
for _ in range(10):
    with os.scandir("many") as entries:
        page = heapq.nsmallest(1001, (entry.name for entry in entries))
    names += len(page[:1000])
print(names)
