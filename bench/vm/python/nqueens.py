# NQueens, from the pyperformance suite (MIT licence; by Collin Winter):
# a brute-force solver that walks every permutation of the columns, made by
# a pure-Python permutations generator, and keeps those whose diagonals are
# all distinct.


def permutations(iterable, r=None):
    """permutations(range(3), 2) --> (0,1) (0,2) (1,0) (1,2) (2,0) (2,1)"""
    pool = tuple(iterable)
    n = len(pool)
    if r is None:
        r = n
    indices = list(range(n))
    cycles = list(range(n - r + 1, n + 1))[::-1]
    yield tuple(pool[i] for i in indices[:r])
    while n:
        for i in reversed(range(r)):
            cycles[i] -= 1
            if cycles[i] == 0:
                indices[i:] = indices[i + 1:] + indices[i:i + 1]
                cycles[i] = n - i
            else:
                j = cycles[i]
                indices[i], indices[-j] = indices[-j], indices[i]
                yield tuple(pool[i] for i in indices[:r])
                break
        else:
            return


def n_queens(queen_count):
    cols = range(queen_count)
    for vec in permutations(cols):
        if (queen_count == len(set(vec[i] + i for i in cols))
                        == len(set(vec[i] - i for i in cols))):
            yield vec


QUEEN_COUNT = 8
ROUNDS = 2
for _ in range(ROUNDS):
    solutions = list(n_queens(QUEEN_COUNT))
if len(solutions) != 92 or solutions[0] != (0, 4, 7, 5, 2, 6, 1, 3):
    raise SystemExit("nqueens: wrong result")
print("nqueens", len(solutions), " ".join(str(c) for c in solutions[-1]))
