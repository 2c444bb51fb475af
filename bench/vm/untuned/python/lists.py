# lists, from the benchmarks game's earlier programs: a list of 10,000
# numbers copied, reversed, emptied from one end into another list and back,
# and compared with the original reversed, NUM times.
SIZE = 10000


def test_lists():
    Li1 = list(range(1, SIZE + 1))
    Li2 = Li1[:]
    Li3 = []
    Li2.reverse()
    while Li2:
        Li3.append(Li2.pop())
    while Li3:
        Li2.append(Li3.pop())
    Li1.reverse()
    if Li1[0] != SIZE:
        return 0
    if Li1 == Li2:
        return len(Li1)
    return 0


def main():
    NUM = 30
    result = 0
    for i in range(NUM):
        result = test_lists()
    print("lists", result)


main()
