#!/usr/bin/env python3
"""Writes one random program for the JIT's parity test, by seed.

Each program runs a loop of random statements twice: in a function called
with Ints, Floats, infinities, NaN and zero (so compiled code meets kinds
it was not compiled for, and errors it must raise as the VM does), and at
the top level over globals. The statements mix word arithmetic, element
and field reads and writes, pushes, globals, calls of small functions, a
closure, a generator and a recursive function, methods (also on a struct
in a field, and on call results, each such call counted), destructuring,
nested loops, texts (compared, ordered and indexed) and dictionaries,
`for` loops, breaks, continues, caught errors, overflows, builtins and
out-of-range indexes.

    random_programs.py SEED
"""
import random
import sys

rand = random.Random(int(sys.argv[1]))
NAMES = ["a", "b", "t", "i"]
DIVISORS = ["2", "3", "-4", "0.5", "(b * b + 1)", "7", "b"]


def literal():
    roll = rand.random()
    if roll < 0.5:
        return str(rand.randint(-5, 9))
    if roll < 0.8:
        return rand.choice(["0.5", "-1.5", "2.0", "0.0", "-0.0", "3.25"])
    return rand.choice(["xs[i % 4]", "p.x", "p.y", "len(xs)", "xs[0]"])


def expr(depth=0):
    if depth > 2 or rand.random() < 0.3:
        return rand.choice(NAMES + [literal()])
    op = rand.choice(["+", "-", "*", "/", "%", "+", "-", "*"])
    if op in "/%":
        return f"({expr(depth + 1)} {op} {rand.choice(DIVISORS)})"
    return f"({expr(depth + 1)} {op} {expr(depth + 1)})"


def cond():
    op = rand.choice(["<", ">", "<=", ">=", "==", "!="])
    return f"{expr(1)} {op} {expr(1)}"


# The plain statements by the upper end of their share of a roll; a
# statement that does not fit (an `if` too deep) gives its share to the next.
def plain(depth):
    return [
        (0.4, lambda: f"t = {expr()}"),
        (0.55, lambda: f"xs[i % 4] = {expr(1)}"),
        (0.65, lambda: f"p.x = {expr(1)}"),
        (0.75, lambda: f"if {cond()} {{ {stmt(depth + 1)} }} else {{ {stmt(depth + 1)} }}" if depth < 1 else None),
        (0.85, lambda: f"b = {expr(1)}"),
        (0.87, lambda: "xs = push(xs, t)"),
        (0.9, lambda: f"G = G + {expr(1)}"),
        (0.92, lambda: f"t = t + h({expr(1)})"),
        (0.94, lambda: "for x in xs { t = t + x }"),
        (0.95, lambda: f"if {cond()} {{ break }}"),
        (0.96, lambda: f"t = t + xs[{rand.choice(['-1', '5', 'i', '-5'])}]"),
        (0.97, lambda: f"t = sqrt(abs(t)) + floor({expr(1)})"),
        (0.98, lambda: f"p = P {{ x: {expr(1)}, y: t }}"),
        (1.0, lambda: f"q.v = q.v + {expr(1)}"),
    ]


def stmt(depth=0):
    if rand.random() < 0.2:
        return extra()
    roll = rand.random()
    for upper, make in plain(depth):
        if roll < upper or upper == 1.0:
            made = make()
            if made is not None:
                return made


# Structs with arrays in fields and their methods, texts and dictionaries.
def extra():
    return rand.choice([
        f"t = t + to_int({rand.choice(['i', '3', 'len(xs)'])})",
        f"t = t + m.xs[{rand.choice(['i % 3', 'i', '0', '-1', 'i % 3 + 1'])}]",
        "t = t + len(m.xs) + m.k",
        f"m.xs = push(m.xs, {expr(1)})",
        f"m = M {{ xs: [{expr(1)}, 2, 3.5], k: {expr(1)} }}",
        "s = s + to_string(i % 3)",
        f"d[i % 5] = {expr(1)}",
        "t = t + d[i % 5]",
        "t = t + m.total(i % 4)",
        f'if s == "{rand.choice(["", "0", "01", "012"])}" {{ t = t + 1 }}',
        'if G != "x" { t = t + 2 }',
        f'if s < "{rand.choice(["", "0", "01", "1"])}" {{ t = t + 1 }}',
        'if len(s) > 0 { ch = s[i % len(s)] }',
        f'if ch {rand.choice(["<", ">", "<=", ">="])} "{rand.choice(["0", "1", ""])}" {{ t = t + 3 }}',
        'if G < "x" { t = t + 2 }',
        'if p == "P" { t = t - 1 }',
        f"t = t + bump({expr(1)})",
        "for v in gen_up(i % 4) { t = t + v }",
        f"try {{ t = t + xs[{rand.choice(['i', 'i % 4', '-9'])}] }} except e {{ t = t - 1 }}",
        "t = t + fact(i % 6)",
        f"if {cond()} {{ i += 1\n        continue }}",
        f"mut j = 0\n        while j < 3 {{ t = t + j * {expr(1)}\n            j += 1 }}",
        's = s + "ab"',
        "t = t + len(s)",
        "for k in keys(d) { t = t + d[k] }",
        "t = t + p.norm()",
        "let [u1, u2] = pair(t)\n        t = t + u1 - u2",
        "t = t * 100003",
        "t = t + o.p.norm()",
        "t = t + o.p.dot(p) + o.v",
        "t = t + p.dot(o.p)",
        f"o = O {{ p: P {{ x: {expr(1)}, y: t }}, v: {expr(1)} }}",
        f"o = O {{ p: {rand.choice(['q', '3', 'null', 'p'])}, v: 1 }}",
        "o.p = p",
        f"t = t + mkp({expr(1)}).norm()",
        f"t = t + mkp(i).dot(mkp({expr(1)}))",
        f"t = t + mkp({expr(1)}).flip().flip().dot(p)",
    ])


# The variables both loops work on.
SETUP = """mut xs = [1, 2.5, -3, 4]
mut p = P { x: 1, y: 2.0 }
mut m = M { xs: [1, 2, 3], k: 2 }
mut o = O { p: P { x: 2, y: 0.5 }, v: 1 }
mut s = ""
mut ch = ""
mut d = {}
mut c = 0
let bump = func(k) {
    c = c + k
    return c
}
mut i = 0"""


def setup(indent):
    return ("\n" + indent).join(SETUP.split("\n"))


def body(indent):
    return ("\n" + indent).join(stmt() for _ in range(rand.randint(2, 5)))


print("""struct P {
    x, y
    func norm(self) { return self.x * self.x + self.y }
    func dot(self, w) { return self.x * w.x + self.y * w.y }
    func flip(self) { return P { x: self.y, y: self.x } }
}""")
print("struct O { p, v }")
print("func pair(z) { return [z, z + 1] }")
print("struct Q { v, w }")
print("""struct M {
    xs, k
    func total(self, upto) {
        mut r = 0
        mut j = 0
        while j < upto && j < len(self.xs) {
            r = r + self.xs[j] * self.k
            j += 1
        }
        return r
    }
}""")
print("mut G = 0")
print("mut q = Q { v: 1, w: 2 }")
print("""func mkp(z) {
    q.w = q.w + 1
    return P { x: z, y: z + 1 }
}""")
print("""func gen_up(n) {
    mut j = 0
    while j < n {
        yield j * 2
        j += 1
    }
}
func fact(n) {
    if n < 2 { return 1 }
    return n * fact(n - 1)
}""")
print(f"func h(z) {{ if z > {rand.randint(-3, 5)} {{ return z * 2 }} return z - {rand.choice(['1', '0.5'])} }}")
print(f"""func f(a, b, n) {{
    mut t = {rand.choice(['-1', '0', '2.5', '1'])}
    {setup("    ")}
    while i < n {{
        {body("        ")}
        i += 1
    }}
    return [t, xs[0], xs[1], p.x, len(xs), G, q.v, q.w, len(s), len(m.xs)]
}}""")
print("""func show(label, g) {
    try { print(label, g()) } except e { print(label, "error:", e.message) }
}""")
for k in range(rand.randint(3, 6)):
    a = rand.choice(["1", "2", "-3", "0.5", "7", "2.5", "0", "1.0 / 0.0", "0.0 / 0.0"])
    b = rand.choice(["1", "3", "-2", "1.5", "4", "0"])
    n = rand.choice(["5", "50", "150", "300", "3"])
    print(f'show("{k}", func() {{ return f({a}, {b}, {n}) }})')
print(f"""mut a = {rand.choice(['1', '2.5', '-3'])}
mut b = {rand.choice(['1', '3', '1.5'])}
mut t = 0
{setup("")}
try {{
    while i < {rand.choice(['50', '300', '120'])} {{
        {body("        ")}
        i += 1
    }}
    print("top", t, xs[0], p.x, len(xs), G, q.v, q.w)
}} except e {{ print("top error:", e.message) }}""")
