def numbers(n):
    i = 0
    while i < n:
        yield i
        i += 1


def squares(source):
    for x in source:
        yield x * x % 1000


def every_third(source):
    k = 0
    for x in source:
        if k % 3 == 0:
            yield x
        k += 1


def run(n):
    total = 0
    for v in every_third(squares(numbers(n))):
        total += v
    return total


print(run(1000000))
