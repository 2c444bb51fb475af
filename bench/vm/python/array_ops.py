def build(n):
    items = []
    i = 0
    while i < n:
        items.append(i * 2)
        i += 1
    return items
def index_sum(items):
    total = 0
    i = 0
    n = len(items)
    while i < n:
        total = total + items[i]
        i += 1
    return total
def iterate_sum(items):
    total = 0
    for x in items:
        total = total + x
    return total
items = build(1000000)
print(index_sum(items), iterate_sum(items))
