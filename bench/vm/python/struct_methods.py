class Point:
    __slots__ = ("x", "y")
    def __init__(self, x, y):
        self.x = x
        self.y = y
    def dot(self, other):
        return self.x * other.x + self.y * other.y
    def shifted(self, dx):
        return Point(self.x + dx, self.y)
def run(n):
    p = Point(1, 2)
    q = Point(3, 4)
    total = 0
    i = 0
    while i < n:
        total = total + p.dot(q)
        p = p.shifted(1)
        i += 1
    return total
print(run(1000000))
