# Generators, from the pyperformance suite (MIT licence; by Kumar Aditya):
# recursive generators walking a balanced binary tree of 100,000 values in
# order, each level handing on what the level below yields.


class Tree:
    def __init__(self, left, value, right):
        self.left = left
        self.value = value
        self.right = right

    def __iter__(self):
        if self.left:
            yield from self.left
        yield self.value
        if self.right:
            yield from self.right


def tree(input):
    n = len(input)
    if n == 0:
        return None
    i = n // 2
    return Tree(tree(input[:i]), input[i], tree(input[i + 1:]))


assert list(tree(range(10))) == list(range(10))
LOOPS = 5
iterable = tree(range(100000))
total = 0
for _ in range(LOOPS):
    for v in iterable:
        total += v
if total != LOOPS * 4999950000:
    raise SystemExit("tree_generators: wrong result %r" % total)
print("tree_generators", total)
