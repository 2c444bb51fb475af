# SciMark SOR, from the pyperformance suite (MIT licence): successive
# over-relaxation on a 100 x 100 grid kept in one flat array of doubles. The
# grid's first row is held at 1.0 so the sweeps have a result to check.
from array import array


class Array2D(object):

    def __init__(self, w, h, data=None):
        self.width = w
        self.height = h
        self.data = array('d', [0]) * (w * h)
        if data is not None:
            self.setup(data)

    def _idx(self, x, y):
        if 0 <= x < self.width and 0 <= y < self.height:
            return y * self.width + x
        raise IndexError

    def __getitem__(self, x_y):
        (x, y) = x_y
        return self.data[self._idx(x, y)]

    def __setitem__(self, x_y, val):
        (x, y) = x_y
        self.data[self._idx(x, y)] = val


def SOR_execute(omega, G, cycles, Array):
    for p in range(cycles):
        for y in range(1, G.height - 1):
            for x in range(1, G.width - 1):
                G[x, y] = (omega * 0.25 * (G[x, y - 1] + G[x, y + 1] + G[x - 1, y]
                                           + G[x + 1, y])
                           + (1.0 - omega) * G[x, y])


def bench_SOR(loops, n, cycles, Array):
    for _ in range(loops):
        G = Array(n, n)
        for x in range(n):
            G[x, 0] = 1.0
        SOR_execute(1.25, G, cycles, Array)
    return G


G = bench_SOR(4, 100, 10, Array2D)
# Summed in order by hand: sum() of floats compensates its rounding.
total = 0.0
for v in G.data:
    total += v
if total != 397.32696351539715:
    raise SystemExit("scimark_sor: wrong result %r" % total)
print("scimark_sor", total)
