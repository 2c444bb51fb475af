class Vec:
    __slots__ = ("x", "y")

    def __init__(self, x, y):
        self.x = x
        self.y = y

    def __add__(self, o):
        return Vec(self.x + o.x, self.y + o.y)

    def __sub__(self, o):
        return Vec(self.x - o.x, self.y - o.y)

    def __eq__(self, o):
        return self.x == o.x and self.y == o.y


def walk(steps):
    at = Vec(0, 0)
    right = Vec(3, 1)
    back = Vec(1, 2)
    matches = 0
    i = 0
    while i < steps:
        at = at + right - back
        expected = Vec(2 * (i + 1), 0 - (i + 1))
        if at == expected:
            matches += 1
        i += 1
    return [at.x, at.y, matches]


result = walk(300000)
print(result[0], result[1], result[2])
