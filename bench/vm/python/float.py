# Float, from the pyperformance suite (MIT licence): an artificial
# floating-point benchmark first used by Factor. Points are made from sin and
# cos, normalised, and folded into their componentwise maximum.
from math import sin, cos, sqrt

POINTS = 100000
ROUNDS = 3


class Point(object):
    __slots__ = ('x', 'y', 'z')

    def __init__(self, i):
        self.x = x = sin(i)
        self.y = cos(i) * 3
        self.z = (x * x) / 2

    def normalize(self):
        x = self.x
        y = self.y
        z = self.z
        norm = sqrt(x * x + y * y + z * z)
        self.x /= norm
        self.y /= norm
        self.z /= norm

    def maximize(self, other):
        self.x = self.x if self.x > other.x else other.x
        self.y = self.y if self.y > other.y else other.y
        self.z = self.z if self.z > other.z else other.z
        return self


def maximize(points):
    next = points[0]
    for p in points[1:]:
        next = next.maximize(p)
    return next


def benchmark(n):
    points = [None] * n
    for i in range(n):
        points[i] = Point(i)
    for p in points:
        p.normalize()
    return maximize(points)


for _ in range(ROUNDS):
    result = benchmark(POINTS)
if (result.x, result.y, result.z) != (0.8944271890997864, 1.0, 0.4472135954456972):
    raise SystemExit("float: wrong result %r" % ((result.x, result.y, result.z),))
print("float", result.x, result.z)
