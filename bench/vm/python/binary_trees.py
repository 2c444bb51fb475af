# binary-trees, from the Computer Language Benchmarks Game: its Lua program
# by Mike Pall (revised BSD licence), a tree being [] or [left, right]. Each
# check is verified against the node count of a full tree.


def bottom_up_tree(depth):
    if depth > 0:
        depth -= 1
        return [bottom_up_tree(depth), bottom_up_tree(depth)]
    return []


def item_check(tree):
    if tree:
        return 1 + item_check(tree[0]) + item_check(tree[1])
    return 1


def verify(check, trees, depth):
    if check != trees * (2 ** (depth + 1) - 1):
        raise SystemExit("binary_trees: wrong result")
    return check


N = 14
mindepth = 4
maxdepth = max(mindepth + 2, N)

stretchdepth = maxdepth + 1
stretchtree = bottom_up_tree(stretchdepth)
print("stretch tree of depth %d\t check: %d"
      % (stretchdepth, verify(item_check(stretchtree), 1, stretchdepth)))
stretchtree = None

longlivedtree = bottom_up_tree(maxdepth)

for depth in range(mindepth, maxdepth + 1, 2):
    iterations = 2 ** (maxdepth - depth + mindepth)
    check = 0
    for i in range(iterations):
        check += item_check(bottom_up_tree(depth))
    print("%d\t trees of depth %d\t check: %d" % (iterations, depth, verify(check, iterations, depth)))

print("long lived tree of depth %d\t check: %d"
      % (maxdepth, verify(item_check(longlivedtree), 1, maxdepth)))
