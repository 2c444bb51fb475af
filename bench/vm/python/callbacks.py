from functools import reduce
def chain(items, scale):
    scaled = list(map(lambda x: x * scale, items))
    odd = list(filter(lambda x: x % 2 == 1, scaled))
    total = reduce(lambda acc, x: acc + x, odd, 0)
    negative = any(map(lambda x: x < 0, scaled))
    bounded = all(map(lambda x: x < scale * 1000000, scaled))
    if negative or not bounded:
        return -1
    return total + len(odd)
def shuffled(n):
    seed = 12345
    def step(i):
        nonlocal seed
        seed = (seed * 1103515245 + 12345) % 2147483648
        return seed
    return list(map(step, range(n)))
items = list(range(300000))
total = 0
for round in range(3):
    total = total + chain(items, round + 3)
print(total)
s = sorted(shuffled(300000))
print(s[0], s[150000], s[299999])
