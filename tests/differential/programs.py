#!/usr/bin/env python3
"""Seeded random Zorv programs for the three-runtime differential test.

A program is a main file and a module it imports, each a list of nodes
(a statement, or a block of them) so the shrinker can drop any one. Every
program is valid and ends quickly; what the runtimes are allowed to do
differently is left out rather than masked: no deep recursion (call depth
limits), no reads of missing keys of an Int-keyed dictionary, no
output that depends on the order of an Int-keyed dictionary or of `for`
over any dictionary, no `type()` and no route handlers.

    programs.py SEED [DIR]   writes main.zorv and dmod.zorv into DIR
                             (default: prints main.zorv)
"""
import os
import random
import sys

MODULE = "dmod"


class Node:
    """A statement (heads only) or a block: heads[i] opens bodies[i]."""

    __slots__ = ("heads", "bodies", "tail", "keep")

    def __init__(self, heads, bodies=(), tail=None, keep=False):
        self.heads = list(heads)
        self.bodies = [list(b) for b in bodies]
        self.tail = tail
        # The shrinker keeps "always" nodes (the prints that show a caught
        # error) and drops a "declaration" only in its last round.
        self.keep = keep


def kept(node):
    node.keep = "always"
    return node


# Statements side by side, as one node the shrinker may drop whole.
def group(nodes):
    return Node([], [nodes])


def leaf(text):
    return Node([text])


def block(head, body, tail="}"):
    return Node([head], [body], tail)


def render(nodes, indent=""):
    lines = []
    for node in nodes:
        if not node.heads:
            lines.extend(render(node.bodies[0], indent))
            continue
        for i, head in enumerate(node.heads):
            for part in head.split("\n"):
                lines.append(indent + part)
            if i < len(node.bodies):
                lines.extend(render(node.bodies[i], indent + "    "))
        if node.tail is not None:
            lines.append(indent + node.tail)
    return lines


def render_text(nodes):
    return "\n".join(render(nodes)) + "\n"


class Scope:
    """The variables a statement may use, by kind, and fresh names."""

    def __init__(self, gen, prefix, ints, floats, strs, arrays, tdicts, idicts, structs, in_function):
        self.gen = gen
        self.prefix = prefix
        self.ints = ints
        self.floats = floats
        self.strs = strs
        self.arrays = arrays
        self.tdicts = tdicts
        self.idicts = idicts
        self.structs = structs
        self.in_function = in_function

    def fresh(self, stem):
        return self.gen.fresh(self.prefix + stem)


class Generator:
    def __init__(self, seed):
        self.rand = random.Random(seed)
        # Shapes added later draw from their own stream, so a seed's older
        # statements stay what they were.
        self.later = random.Random(seed * 7919 + 17)
        self.counter = 0

    def fresh(self, stem):
        self.counter += 1
        return f"{stem}{self.counter}"

    def pick(self, items):
        return self.rand.choice(items)

    def chance(self, p):
        return self.rand.random() < p

    # ---- expressions -------------------------------------------------

    def small_int(self):
        return str(self.rand.randint(-9, 20))

    def int_atom(self, sc):
        roll = self.rand.random()
        if roll < 0.45:
            return self.pick(sc.ints)
        if roll < 0.7:
            return self.small_int()
        return self.pick([
            f"len({self.pick(sc.arrays)})",
            f"len({self.pick(sc.strs)})",
            f"{self.pick(sc.structs)}.x",
            f"len({self.pick(sc.idicts)})",
            f"{self.pick(sc.idicts)}[iabs({self.pick(sc.ints)}) % 5]",
            f"to_int({self.pick(sc.floats)})",
            f"{MODULE}.MK",
            "LIMIT",
            f"iabs({self.pick(sc.ints)})",
        ])

    # Int expressions that never overflow nor divide by zero (bounded).
    def safe_int(self, sc, depth=0):
        if depth > 1 or self.chance(0.35):
            return self.int_atom(sc)
        op = self.pick(["+", "-", "*", "%", "/"])
        left = self.safe_int(sc, depth + 1)
        if op in "%/":
            return f"({left} {op} {self.pick(['3', '7', '-4', '(iabs(' + self.pick(sc.ints) + ') % 5 + 1)'])})"
        right = self.safe_int(sc, depth + 1)
        return f"(({left} {op} {right}) % 10007)"

    # Int expressions that may overflow or divide by zero.
    def risky_int(self, sc, depth=0):
        if depth > 2 or self.chance(0.3):
            return self.pick([self.int_atom(sc), "9223372036854775807", "-9223372036854775807", "4611686018427387904"])
        op = self.pick(["+", "-", "*", "/", "%"])
        left = self.risky_int(sc, depth + 1)
        right = self.pick(["0", self.pick(sc.ints), self.small_int()]) if op in "/%" else self.risky_int(sc, depth + 1)
        return f"({left} {op} {right})"

    def float_atom(self, sc):
        if self.chance(0.5):
            return self.pick(sc.floats)
        return self.pick(["0.5", "-1.25", "2.0", "3.75", "0.1", "-0.0", "1000000.5",
                          f"to_float({self.pick(sc.ints)})", f"sqrt(abs({self.pick(sc.floats)}))",
                          f"floor({self.pick(sc.floats)})", f"{self.pick(sc.structs)}.y"])

    def float_expr(self, sc, depth=0):
        if depth > 1 or self.chance(0.35):
            return self.float_atom(sc)
        op = self.pick(["+", "-", "*", "/"])
        left = self.float_expr(sc, depth + 1)
        if op == "/":
            divisor = self.pick(['2.0', '-4.0', '0.25', '3', f"(iabs({self.pick(sc.ints)}) % 5 + 1)"])
            return f"({left} / {divisor})"
        right = self.float_expr(sc, depth + 1) if self.chance(0.7) else self.int_atom(sc)
        # An Int on either side of a Float.
        if self.chance(0.2):
            return f"({self.int_atom(sc)} {op} {left})"
        return f"({left} {op} {right})"

    def str_expr(self, sc):
        return self.pick([
            f"{self.pick(sc.strs)} + \"{self.pick(['a', 'xy', '-', 'é', ''])}\"",
            f"\"<${{{self.pick(sc.ints)}}}|${{{self.pick(sc.strs)}}}>\"",
            f"\"${{{self.pick(sc.floats)} * 2}}\"",
            f"to_string({self.safe_int(sc)})",
            f"upper({self.pick(sc.strs)})",
            f"join([{self.pick(sc.strs)}, \"q\"], \",\")",
            f"replace({self.pick(sc.strs)}, \"a\", \"b\")",
            f"{self.pick(sc.strs)} + {MODULE}.mtag({self.pick(sc.ints)})",
            f"repeat({self.pick(sc.strs)}, {self.rand.randint(0, 3)})",
            f"pad_left(to_string({self.pick(sc.ints)}), {self.rand.randint(0, 6)}, \"0\")",
            f"trim(\"  \" + {self.pick(sc.strs)} + \" \")",
            f"join(split({self.pick(sc.strs)} + \",x\", \",\"), \"+\")",
            f"to_string(index_of({self.pick(sc.strs)}, \"{self.pick(['a', 'l', 'é', ''])}\")) + to_string(starts_with({self.pick(sc.strs)}, \"a\"))",
            f"substring(\"{self.pick(['héllo wörld', 'abcdef', ''])}\", {self.rand.randint(0, 3)}, {self.rand.randint(3, 6)})",
        ])

    def any_expr(self, sc):
        kind = self.pick(["i", "i", "f", "s", "a", "p"])
        if kind == "i":
            return self.safe_int(sc)
        if kind == "f":
            return self.float_expr(sc)
        if kind == "s":
            return self.str_expr(sc)
        if kind == "a":
            return self.pick(sc.arrays)
        return self.pick(sc.structs)

    def cond(self, sc):
        roll = self.rand.random()
        if roll < 0.5:
            return f"{self.safe_int(sc)} {self.pick(['<', '>', '<=', '>=', '==', '!='])} {self.safe_int(sc)}"
        if roll < 0.65:
            return f"{self.float_expr(sc)} {self.pick(['<', '>', '<='])} {self.float_atom(sc)}"
        if roll < 0.75:
            return f"{self.pick(sc.strs)} {self.pick(['==', '<', '!='])} \"{self.pick(['', 'a', 'b', 'xy'])}\""
        if roll < 0.85:
            return f"{self.pick(sc.structs)} < {self.pick(sc.structs)}"
        if roll < 0.92:
            return f"has_key({self.pick(sc.tdicts)}, \"{self.pick(['k0', 'k1', 'zz'])}\") == 1"
        return f"({self.safe_int(sc)} > 3 && {self.pick(sc.ints)} != 0) || !({self.pick(sc.ints)} < 2)"

    # ---- statements --------------------------------------------------

    def body(self, sc, depth, lo=1, hi=3):
        return [self.stmt(sc, depth + 1) for _ in range(self.rand.randint(lo, hi))]

    def show(self, sc):
        names = [self.pick(sc.ints), self.pick(sc.floats), self.pick(sc.strs)]
        roll = self.rand.random()
        if roll < 0.3:
            names.append(self.pick(sc.arrays))
        elif roll < 0.5:
            names.append(self.pick(sc.structs))
        elif roll < 0.6:
            names.append(self.pick(sc.tdicts))
        if self.chance(0.3):
            return leaf(f"print(\"{sc.fresh('at')}: ${{{names[0]}}} ${{{names[1]}}}\", {', '.join(names[2:])})")
        return leaf(f"print(\"{sc.fresh('at')}\", {', '.join(names)})")

    def stmt(self, sc, depth=0):
        makers = [
            (6, self.s_int_assign), (3, self.s_float_assign), (2, self.s_str_assign),
            (3, self.s_array), (2, self.s_tdict), (2, self.s_idict), (2, self.s_struct),
            (3, self.s_show), (2, self.s_if), (2, self.s_try), (2, self.s_for), (1, self.s_while),
            (1, self.s_match_enum), (1, self.s_match_result), (1, self.s_match_option),
            (1, self.s_closures), (1, self.s_generator), (1, self.s_recursion), (1, self.s_module),
            (1, self.s_loop_control), (1, self.s_let), (1, self.s_chain), (1, self.s_immutable),
            (1, self.s_loop_try), (1, self.s_rethrow), (1, self.s_early_return), (1, self.s_float_show),
            (1, self.s_counted), (1, self.s_constant), (1, self.s_captured_write), (1, self.s_nested_struct),
            (1, self.s_try_inside),
        ]
        if depth > 2:
            makers = makers[:8]
        total = sum(w for w, _ in makers)
        roll = self.rand.uniform(0, total)
        for weight, make in makers:
            roll -= weight
            if roll <= 0:
                return make(sc, depth)
        return makers[0][1](sc, depth)

    def s_show(self, sc, depth):
        return self.show(sc)

    def s_int_assign(self, sc, depth):
        target = self.pick(sc.ints)
        op = self.pick(["=", "=", "+=", "-="])
        if op == "=":
            return leaf(f"{target} = {self.safe_int(sc)}")
        return leaf(f"{target} {op} {self.safe_int(sc)}\n{target} = {target} % 100003")

    def s_float_assign(self, sc, depth):
        target = self.pick(sc.floats)
        return leaf(f"{target} = {self.float_expr(sc)}\nif abs({target}) > 1000000000.0 {{ {target} = 1.5 }}")

    def s_str_assign(self, sc, depth):
        target = self.pick(sc.strs)
        return leaf(f"{target} = {self.str_expr(sc)}\nif len({target}) > 24 {{ {target} = substring({target}, 0, 5) }}")

    def s_array(self, sc, depth):
        xs = self.pick(sc.arrays)
        return self.pick([
            lambda: leaf(f"{xs}[{self.pick(sc.ints)} % len({xs})] = {self.any_expr(sc)}"),
            lambda: leaf(f"if len({xs}) < 9 {{ {xs} = push({xs}, {self.any_expr(sc)}) }}"),
            lambda: leaf(f"{xs}[0] = to_int(to_string({xs}[0])) % 1000 + 1\n{xs}[0] += {self.safe_int(sc)}"),
            lambda: leaf(f"if len({xs}) < 7 {{ {xs} = [...{xs}, {self.small_int()}, ...[{self.pick(sc.strs)}]] }}"),
            lambda: leaf(f"if len({xs}) > 2 {{ {xs} = slice({xs}, 1, len({xs})) }}"),
            lambda: leaf(f"{self.pick(sc.ints)} = len({xs}) + len(push({xs}, 0))"),
            lambda: leaf(f"{self.pick(sc.strs)} = to_string({xs}[{self.pick(sc.ints)} % len({xs})])"),
            lambda: leaf(f"{xs} = [{xs}[0], [{self.safe_int(sc)}, \"n\"], {self.pick(sc.structs)}]"),
            lambda: leaf(f"if len({xs}) > 1 {{ let [{sc.fresh('h')}, ...{sc.fresh('r')}] = {xs} }}"),
            lambda: leaf(f"mut {(c := sc.fresh('cp'))} = {xs}\n{c}[0] = \"changed\"\nprint({c}[0] == {xs}[0], len({c}))"),
            lambda: leaf(f"print({xs}[-1], {xs}[0], sum([1, 2.5, {self.pick(sc.ints)}]), sort([{self.small_int()}, {self.small_int()}, {self.pick(sc.ints)}]))"),
            lambda: leaf(f"print(map([1, 2, 3], func(v) {{ return v * ({self.pick(sc.ints)} % 100) }}), filter({xs}, func(v) {{ return {self.pick(sc.ints)} == v }}))"),
            lambda: leaf(f"print({xs}.skip(1), {xs}.chunk(2), {xs}.enumerate(), {xs}.zip([{self.small_int()}, {self.pick(sc.strs)}]), [{xs}, [1]].flatten())"),
        ])()

    def s_tdict(self, sc, depth):
        d = self.pick(sc.tdicts)
        key = self.pick(["k0", "k1", "k2", "name", "zz"])
        return self.pick([
            lambda: leaf(f"{d}[\"{key}\"] = {self.any_expr(sc)}"),
            lambda: leaf(f"{d}[\"n\"] += {self.safe_int(sc)}\n{d}[\"n\"] = {d}[\"n\"] % 10007"),
            lambda: leaf(f"{self.pick(sc.tdicts)} = {{...{d}, \"{key}\": {self.pick(sc.strs)}, \"n\": {d}[\"n\"]}}"),
            lambda: leaf(f"{self.pick(sc.strs)} = to_string(get_default({d}, \"{key}\", 0))"),
            lambda: leaf(f"print(keys({d}), len({d}), {d}[\"k0\"])"),
            lambda: leaf(f"{d} = merge({d}, {{\"{key}\": {self.safe_int(sc)}, \"k1\": [1, {{\"in\": {self.pick(sc.ints)}}}]}})"),
            lambda: leaf(f"mut {(n := sc.fresh('nd'))} = {{\"a\": {{\"b\": [{self.pick(sc.ints)}, 2]}}, \"c\": {d}}}\nprint({n}[\"a\"][\"b\"][1], len({n}[\"c\"]), {n}[\"a\"])"),
            lambda: block(f"for {(k := sc.fresh('k'))} in keys({d}) {{", [leaf(f"{self.pick(sc.strs)} = {self.pick(sc.strs)} + {k}"),
                                                                    leaf(f"if len({self.pick(sc.strs)}) > 24 {{ {self.pick(sc.strs)} = \"t\" }}")]),
            lambda: self.for_dict_sum(sc, d),
            lambda: leaf(f"{d}.{key} = {self.any_expr(sc)}"),
            lambda: leaf(f"print({d}.k0, {d}.{key}, {d}.n)"),
        ])()

    def for_dict_sum(self, sc, d):
        # `for` over a dictionary: the order is unspecified, so only count.
        k = sc.fresh("k")
        n = self.pick(sc.ints)
        body = [leaf(f"{n} = ({n} + len({k})) % 100003")]
        # A body that writes the dictionary it walks still walks the keys
        # it held when the loop began.
        if self.chance(0.4):
            body.append(self.pick([
                lambda: leaf(f"if len({d}) < 30 {{ {d}[{k} + \"x\"] = {n} }}"),
                lambda: leaf(f"{d}[\"{self.pick(['k0', 'n', 'zz'])}\"] = len({d})"),
                lambda: leaf(f"if len({d}) < 30 {{ {d} = merge({d}, {{{k} + \"y\": 1}}) }}"),
                lambda: leaf(f"if len({d}) > 40 {{ {d} = {{\"k0\": 1, \"n\": {n}}} }}"),
            ])())
        return block(f"for {k} in {d} {{", body)

    def s_idict(self, sc, depth):
        d = self.pick(sc.idicts)
        return self.pick([
            lambda: leaf(f"{d}[{self.pick(sc.ints)} % 9] = {self.safe_int(sc)}"),
            # Keys 5 to 8 hold any kind; the reads above stay below 5.
            lambda: leaf(f"{d}[iabs({self.pick(sc.ints)}) % 4 + 5] = {self.pick([self.safe_int(sc), self.float_atom(sc), self.str_expr(sc)])}"),
            lambda: leaf(f"print(\"{sc.fresh('id')}\", len({d}), {d}[iabs({self.pick(sc.ints)}) % 5], has_key({d}, 2), get_default({d}, 40, -1))"),
            lambda: block(f"for {(k := sc.fresh('k'))} in {d} {{", [leaf(f"{(n := self.pick(sc.ints))} = ({n} + to_int({k})) % 100003")]),
            lambda: leaf(f"{self.pick(sc.ints)} = len(keys({d})) + len(values({d}))"),
        ])()

    def s_struct(self, sc, depth):
        p = self.pick(sc.structs)
        q = self.pick(sc.structs)
        return self.pick([
            lambda: leaf(f"{p}.x = {self.safe_int(sc)}"),
            lambda: leaf(f"{p}.x += {self.safe_int(sc)}\n{p}.x = {p}.x % 1009"),
            lambda: leaf(f"{p}.y = {self.float_expr(sc)}\nif abs({p}.y) > 1000000.0 {{ {p}.y = 0.5 }}"),
            lambda: leaf(f"{p} = V {{ x: ({p}.x + {q}.x) % 1009, y: {self.float_atom(sc)} }}"),
            lambda: leaf(f"{p} = ({p} + {q}).clip()"),
            lambda: leaf(f"{p} = -{q}"),
            lambda: leaf(f"{self.pick(sc.ints)} = ({p}.norm() + {q}.scaled({self.small_int()}).x) % 100003"),
            lambda: leaf(f"print({p} == {q}, {p} < {q}, {p}, {p}.norm())"),
            lambda: leaf(f"mut {(c := sc.fresh('sc'))} = {p}\n{c}.x = {self.small_int()}\nprint({c}.x == {p}.x, {c})"),
            lambda: leaf(f"{self.pick(sc.ints)} = {MODULE}.make_cell({self.pick(sc.ints)}).bump({self.small_int()}).v % 10007"),
        ])()

    def s_if(self, sc, depth):
        if self.chance(0.5):
            return Node([f"if {self.cond(sc)} {{", "} else {"], [self.body(sc, depth), self.body(sc, depth)], "}")
        if self.chance(0.5):
            return Node([f"if {self.cond(sc)} {{", f"}} else if {self.cond(sc)} {{", "} else {"],
                        [self.body(sc, depth), self.body(sc, depth), self.body(sc, depth, 1, 1)], "}")
        return block(f"if {self.cond(sc)} {{", self.body(sc, depth))

    def risky_stmt(self, sc):
        return self.pick([
            lambda: leaf(f"{self.pick(sc.ints)} = {self.risky_int(sc)}"),
            lambda: leaf(f"{self.pick(sc.ints)} += {self.risky_int(sc)}"),
            lambda: leaf(f"{self.pick(sc.arrays)}[{self.pick(sc.ints)} % 3] = {self.risky_int(sc)}"),
            lambda: leaf(f"{self.pick(sc.structs)}.x = {self.risky_int(sc)}"),
            lambda: leaf(f"{self.pick(sc.structs)}.x *= {self.risky_int(sc)}"),
            lambda: leaf(f"{self.pick(sc.arrays)}[1] -= {self.risky_int(sc)}"),
            lambda: leaf(f"{self.pick(sc.tdicts)}[\"n\"] += {self.risky_int(sc)}"),
            lambda: leaf(f"LIMIT = {self.small_int()}"),
            lambda: leaf(f"{self.pick(sc.floats)} = {self.float_atom(sc)} / {self.pick(['0.0', '0', self.pick(sc.ints)])}"),
            lambda: leaf(f"print({self.pick(sc.arrays)}[{self.pick(['7', '-12', self.pick(sc.ints)])}])"),
            lambda: leaf(f"throw(\"boom ${{{self.pick(sc.ints)}}}\")"),
            lambda: leaf(f"throw(Oops {{ message: \"oops\", code: {self.pick(sc.ints)} }})"),
            lambda: leaf(f"{self.pick(sc.ints)} = fail_if({self.safe_int(sc)} > 5, {self.pick(sc.ints)})"),
            lambda: leaf(f"mut {(g := sc.fresh('grid'))} = [[1, 2], [3]]\n{g}[0][1] = 5"),
            lambda: leaf(f"{self.pick(sc.ints)} = \"text\" - 1"),
            lambda: leaf(f"{self.pick(sc.ints)} = {MODULE}.mdiv({self.pick(sc.ints)}, {self.pick(['0', self.pick(sc.ints)])})"),
            lambda: self.shared_refusal(sc),
            lambda: leaf(f"{self.pick(sc.ints)} = {self.pick(sc.structs)}.ratio({self.pick(['0', self.pick(sc.ints)])}) % 1009"),
            lambda: leaf(f"{self.pick(sc.ints)} = lam_div({self.pick(sc.ints)}, {self.pick(['0', self.pick(sc.ints)])}) % 1009"),
            lambda: self.literal_and_argument(sc),
        ])()

    # Reads, writes, spreads, throws and `?` that every runtime refuses, or
    # takes, alike.
    def shared_refusal(self, sc):
        xs = self.pick(sc.arrays)
        d = self.pick(sc.tdicts)
        n = self.pick(sc.ints)
        quoted = 'say \\"hi\\"'
        return self.pick([
            lambda: leaf("print(" + d + "[\"" + self.pick(["absent", "k9", quoted]) + "\"])"),
            lambda: leaf("print(" + xs + "[" + self.pick(["1.0", "0.5", "-1.0"]) + "])"),
            lambda: leaf(xs + "[" + self.pick(["0.0", "\"a\"", "true"]) + "] = " + n),
            lambda: leaf(d + "[" + self.pick(["1.5", "false"]) + "] = " + n),
            lambda: leaf(xs + " = [..." + self.pick([n, self.pick(sc.strs), "evens(3)", d]) + "]"),
            lambda: leaf(d + " = {\"n\": 1, ..." + self.pick([xs, n]) + "}"),
            lambda: leaf("throw({\"message\": \"dict ${" + n + "}\", \"code\": 1})"),
            lambda: leaf("throw(" + self.pick([n, "[1, 2]", "{\"code\": 2}"]) + ")"),
            lambda: leaf(n + " = (" + self.small_int() + ")?"),
        ])()

    # Dictionary literal keys (Ints by their text, other kinds refused) and
    # calls stopped by a failed argument (the later ones never run).
    def literal_and_argument(self, sc):
        xs = self.pick(sc.arrays)
        n = self.pick(sc.ints)
        return self.pick([
            lambda: leaf("print({" + n + ": 1, \"k\": " + n + "})"),
            lambda: leaf("print({\"k\": 1, " + self.pick(["true", "1.5", "null", "[1]"]) + ": " + n + "})"),
            lambda: leaf("print(" + xs + "[7], print(\"not reached\"))"),
            lambda: leaf(n + " = fail_if(" + xs + "[-12] > 0, print(\"not reached\"))"),
        ])()

    def s_try(self, sc, depth):
        e = sc.fresh("e")
        inner = [self.risky_stmt(sc)] + (self.body(sc, depth, 0, 1) if depth < 2 else [])
        if self.chance(0.5):
            inner.insert(0, self.stmt(sc, depth + 1) if depth < 2 else self.show(sc))
        if self.chance(0.3):
            inner.append(self.risky_stmt(sc))
        handler = [kept(leaf(f"print(\"caught\", {e}.message)"))]
        if self.chance(0.3):
            handler.append(leaf(f"{self.pick(sc.strs)} = {e}.message"))
        if self.chance(0.3):
            handler.append(leaf(f"print(\"stack\", {e}.stack)"))
        tried = Node(["try {", f"}} except {e} {{"], [inner, handler], "}")
        if self.chance(0.2):
            return group([tried, self.probe(sc, f"{e}.message")])
        return tried

    # A read of a name whose scope may have ended: caught and shown.
    def probe(self, sc, read):
        q = sc.fresh("q")
        return Node(["try {", f"}} except {q} {{"], [[leaf(f"print(\"{sc.fresh('probe')}\", {read})")],
                                                      [kept(leaf(f"print(\"caught\", {q}.message)"))]], "}")

    def s_for(self, sc, depth):
        v = sc.fresh("v")
        kind = self.rand.random()
        if kind < 0.35:
            head = f"for {v} in range({self.rand.randint(0, 6)}) {{"
            body = [leaf(f"{(n := self.pick(sc.ints))} = ({n} + {v} * {self.small_int()}) % 100003")] + self.body(sc, depth, 0, 2)
        elif kind < 0.6:
            head = f"for {v} in {self.pick(sc.arrays)} {{"
            body = [leaf(f"{(s := self.pick(sc.strs))} = substring({s} + to_string({v}), 0, 12)")] + self.body(sc, depth, 0, 2)
        elif kind < 0.75:
            head = f"for {v} in {self.pick(sc.strs)} {{"
            body = [leaf(f"{(n := self.pick(sc.ints))} = ({n} + len({v} + \"z\")) % 100003")] + self.body(sc, depth, 0, 1)
        elif kind < 0.9:
            head = f"for {v} in range({self.rand.randint(-2, 3)}, {self.rand.randint(0, 7)}) {{"
            body = self.body(sc, depth, 1, 2)
        else:
            head = f"for {v} in {self.rand.randint(0, 4)} {{"
            body = [leaf(f"{(n := self.pick(sc.ints))} = ({n} + {v}) % 100003")]
        if self.chance(0.3):
            body.append(leaf(f"if {v} == {self.small_int()} {{ {self.pick(['break', 'continue'])} }}"))
        return block(head, body)

    def s_while(self, sc, depth):
        j = sc.fresh("j")
        body = [leaf(f"{j} += 1")] + self.body(sc, depth, 1, 2)
        if self.chance(0.5):
            body.insert(1, leaf(f"if {j} % {self.rand.randint(2, 4)} == 0 {{ continue }}"))
        if self.chance(0.4):
            body.append(leaf(f"if {self.cond(sc)} {{ break }}"))
        return Node([f"mut {j} = 0\nwhile {j} < {self.rand.randint(0, 6)} {{"], [body], "}")

    # Leaving a loop, or the function, from inside a `try`.
    def s_loop_try(self, sc, depth):
        v = sc.fresh("v")
        e = sc.fresh("e")
        n = self.pick(sc.ints)
        leave = self.pick(["break", "continue"])
        inner = [leaf(f"if {v} == {self.rand.randint(0, 4)} {{ {leave} }}"), self.risky_stmt(sc) if self.chance(0.4) else
                 leaf(f"{n} = ({n} + {v}) % 10007")]
        if self.chance(0.5):
            inner.reverse()
        return block(f"for {v} in range({self.rand.randint(1, 6)}) {{",
                     [Node(["try {", f"}} except {e} {{"], [inner, [kept(leaf(f"print(\"caught\", {e}.message)"))]], "}"),
                      leaf(f"{self.pick(sc.strs)} = substring({self.pick(sc.strs)} + to_string({v}), 0, 10)")])

    def s_rethrow(self, sc, depth):
        e = sc.fresh("e")
        e2 = sc.fresh("e")
        inner = Node(["try {", f"}} except {e} {{"], [[self.risky_stmt(sc)], [leaf(f"throw(\"again: \" + {e}.message)")]], "}")
        return Node(["try {", f"}} except {e2} {{"], [[inner, self.show(sc)], [kept(leaf(f"print(\"caught\", {e2}.message)"))]], "}")

    def s_early_return(self, sc, depth):
        if not sc.in_function:
            return self.show(sc)
        e = sc.fresh("e")
        ret = f"return [\"early\", {self.pick(sc.ints)}, {self.pick(sc.strs)}]"
        if self.chance(0.5):
            return leaf(f"if {self.cond(sc)} {{ {ret} }}")
        return Node(["try {", f"}} except {e} {{"], [[leaf(f"if {self.cond(sc)} {{ {ret} }}"), self.risky_stmt(sc)],
                                                     [kept(leaf(f"print(\"caught\", {e}.message)"))]], "}")

    # Floats far from 1 and their text forms.
    def s_float_show(self, sc, depth):
        f = self.pick(sc.floats)
        scale = self.pick(["100000000000000000000.0", "0.0000001", "1000000000000000.0", "0.001", "3.0"])
        return leaf(f"print(\"{sc.fresh('fl')}\", {f} * {scale}, {f} / {scale}, to_string({f} * {scale}), floor({f} * 1000.0) / 7.0)")

    # The counted loops the compiler turns into one instruction, over
    # operands of every kind (each falls back to the plain loop when they
    # do not fit).
    def s_counted(self, sc, depth):
        # The counter stays an Int: a Float index is refused on the VM.
        i = self.pick(["0", "0", "-2", "3", f"({self.pick(sc.ints)} % 64)"])
        # A variable bound is cut down: a counted loop of 2^62 rounds is a
        # test of memory, not of the runtimes.
        n = self.pick(["0", "4", "11", "3.5", "12", f"({self.pick(sc.ints)} % 64)"])
        kind = self.rand.randint(0, 2)
        if kind == 0:
            text = self.pick(["\"\"", "\"ab\"", self.pick(sc.strs), "5", "null", "2.5"])
            call = f"counted_append({text}, {i}, {n})"
        elif kind == 1:
            target = self.pick(["[]", "[0, 0, 0, 0, 0]", "{}", self.pick(sc.idicts), self.pick(sc.arrays)])
            call = f"show_filled(counted_fill({target}, {i}, {n}))"
        else:
            # Reads stay inside the dictionaries' keys (0 to 11).
            source = self.pick(["[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]", "full_int_dict()", "[1.5, 2, 3]",
                                "[\"a\", \"b\", \"c\", \"d\", \"e\"]", self.pick(sc.arrays)])
            if source == "full_int_dict()":
                i = self.pick(["0", "2", "5"])
                n = self.pick(["0", "4", "12", "11"])
            total = self.pick(["0", "0.5", "\"s\"", "9223372036854775800", self.pick(sc.ints)])
            call = f"counted_sum({source}, {total}, {i}, {n})"
        e = sc.fresh("e")
        return Node(["try {", f"}} except {e} {{"], [[leaf(f"print(\"{sc.fresh('cnt')}\", {call})")],
                                                     [kept(leaf(f"print(\"caught\", {e}.message)"))]], "}")

    # Constant arithmetic the optimizer may fold; a fold must answer what
    # the run would, errors included.
    def s_constant(self, sc, depth):
        def const(d=0):
            if d > 2 or self.chance(0.3):
                return self.pick(["7", "-3", "0", "2", "9223372036854775807", "4611686018427387904", "0.5", "-0.0",
                                  "0.1", "0.2", "0.3", "3.0", "\"ab\"", "true", "null"])
            op = self.pick(["+", "-", "*", "/", "%", "==", "!=", "<", "<=", "&&", "||"])
            return f"({const(d + 1)} {op} {const(d + 1)})"
        e = sc.fresh("e")
        return Node(["try {", f"}} except {e} {{"], [[leaf(f"print(\"{sc.fresh('k')}\", {const()}, -{const(2)}, !{const(2)})")],
                                                     [kept(leaf(f"print(\"caught\", {e}.message)"))]], "}")

    # A closure that writes a variable it captured, then the variable read
    # from outside.
    def s_captured_write(self, sc, depth):
        n = self.pick(sc.ints)
        f = sc.fresh("bump")
        k = self.small_int()
        return leaf(f"let {f} = func(v) {{\n    {n} = ({n} % 10007 + v) % 10007\n    return {n}\n}}\n"
                    f"print(\"{f}\", {f}({k}), {f}(1), {n})")

    def s_nested_struct(self, sc, depth):
        o = sc.fresh("o")
        p = self.pick(sc.structs)
        e = sc.fresh("e")
        return Node([f"mut {o} = Outer {{ p: {p}, v: [{self.pick(sc.ints)}, {p}.x] }}\n"
                     f"{o}.p = {o}.p.scaled({self.small_int()})\n{o}.v = push({o}.v, {o}.p.x)\n"
                     f"print(\"{o}\", {o}.p.x, {o}.v[-1], {o}.p.norm(), {o})\ntry {{"],
                    [[leaf(f"{o}.p.x = {self.small_int()}")]], f"}} except {e} {{ print(\"caught\", {e}.message, {o}.p.x) }}")

    def s_loop_control(self, sc, depth):
        j = sc.fresh("j")
        n = self.pick(sc.ints)
        return Node([f"mut {j} = 0\nloop {{"],
                    [[leaf(f"{j} += 1"), leaf(f"if {j} > {self.rand.randint(1, 5)} {{ break }}"),
                      leaf(f"if {j} == 2 {{ continue }}"), leaf(f"{n} = ({n} * 3 + {j}) % 100003")]], "}")

    def s_match_enum(self, sc, depth):
        r = sc.fresh("r")
        w = sc.fresh("w")
        arms = [
            (f"case Shape::Circle({r}): {{", [leaf(f"let {w} = {r} * 2"), leaf(f"{self.pick(sc.ints)} = ({w} + 1) % 10007")]),
            (f"case Shape::Square({r}): {{", [leaf(f"{self.pick(sc.strs)} = \"sq${{{r}}}\"")] + self.body(sc, depth, 0, 1)),
            ("default: {", [leaf(f"{self.pick(sc.ints)} = area(Shape::Point) + 1")]),
        ]
        if self.chance(0.4):
            arms = arms[:2] + [("case Shape::Point: {", [leaf("print(\"point\")")])]
        # A name some or all cases declare is read after the match: where the
        # case that ran did not declare it, the read is an undefined name.
        probed = self.chance(0.3)
        if probed:
            for arm in arms[1:]:
                if self.chance(0.7):
                    arm[1].insert(0, kept(leaf(f"let {w} = {self.small_int()}")))
            arms[0][1][0].keep = "always"
        # Arm heads sit one level in; bodies two levels in.
        node = Node([arms[0][0]] + [f"}}\n{a[0]}" for a in arms[1:]], [a[1] for a in arms], "}")
        matched = block(f"match shape_of({self.safe_int(sc)}) {{", [node])
        if probed:
            return group([matched, self.probe(sc, w)])
        return matched

    def s_match_result(self, sc, depth):
        v = sc.fresh("ok")
        m = sc.fresh("why")
        call = self.pick([
            f"safe_div({self.safe_int(sc)}, {self.pick(['0', self.pick(sc.ints), self.small_int()])})",
            f"chain({self.pick(sc.ints)}, {self.pick(['0', self.pick(sc.ints)])}, {self.small_int()})",
            f"{MODULE}.mparse(\"{self.pick(['12', 'x', '-3', ''])}\")",
        ])
        node = Node([f"case Ok({v}): {{", f"}}\ncase Err({m}): {{"],
                    [[leaf(f"{self.pick(sc.ints)} = ({v} + 1) % 10007")] + self.body(sc, depth, 0, 1),
                     [leaf(f"{self.pick(sc.strs)} = {m}")]], "}")
        return block(f"match {call} {{", [node])

    def s_match_option(self, sc, depth):
        v = sc.fresh("some")
        node = Node([f"case Some({v}): {{", "}\ncase None: {"],
                    [[leaf(f"{self.pick(sc.ints)} = {v} % 10007")], [leaf(f"print(\"none\", {self.pick(sc.ints)})")]], "}")
        return block(f"match find_at({self.pick(sc.arrays)}, {self.pick(sc.ints)}) {{", [node])

    def s_closures(self, sc, depth):
        fs = sc.fresh("fs")
        i = sc.fresh("ci")
        n = self.rand.randint(1, 4)
        k = self.pick(sc.ints)
        roll = self.rand.random()
        if roll < 0.5:
            return Node([f"mut {fs} = []\nfor {i} in range({n}) {{"],
                        [[leaf(f"{fs} = push({fs}, func() {{ return {i} * 10 + {k} % 7 }})")]],
                        f"}}\nprint(\"{fs}\", {fs}[0](), {fs}[{n - 1}](), len({fs}))")
        if roll < 0.75:
            add = sc.fresh("add")
            return leaf(f"let {add} = make_adder({self.safe_int(sc)})\n{k} = {add}({self.small_int()}) % 10007")
        c = sc.fresh("cnt")
        return leaf(f"let {c} = counter()\n{c}()\nprint(\"{c}\", {c}(), {c}())")

    def s_generator(self, sc, depth):
        v = sc.fresh("g")
        n = self.pick(sc.ints)
        if self.chance(0.4):
            st = self.pick(sc.strs)
            body = [leaf(f"{st} = substring({st} + to_string({v}), 0, 12)")]
            if self.chance(0.5):
                body.insert(0, leaf(f"if {v} == \"g{self.rand.randint(2, 5)}\" {{ break }}"))
            return block(f"for {v} in guarded({self.rand.randint(0, 7)}) {{", body)
        gen = self.pick(["evens", "odds"])
        return block(f"for {v} in {gen}({self.rand.randint(0, 5)}) {{", [leaf(f"{n} = ({n} + {v}) % 100003")])

    # `?` deep in an expression leaves the function at once, on an Err and
    # on a None alike; a struct literal's repeated field keeps its last value.
    def s_try_inside(self, sc, depth):
        a = self.pick(sc.ints)
        b = self.pick(["0", self.pick(sc.ints), self.small_int()])
        return self.pick([
            lambda: leaf(f"print(\"{sc.fresh('tq')}\", try_in_args({a}, {b}), try_in_sum({a}, {b}), try_in_list({a}, {b}))"),
            lambda: leaf(f"print(\"{sc.fresh('tq')}\", first_plus({self.pick(sc.arrays)}, {self.pick(sc.ints)}))"),
            lambda: leaf(f"{self.pick(sc.structs)} = V {{ x: {self.safe_int(sc)}, y: {self.float_atom(sc)}, x: {self.pick(sc.ints)} % 1009 }}"),
        ])()

    def s_recursion(self, sc, depth):
        return leaf(f"{(n := self.pick(sc.ints))} = ({n} + fib({self.rand.randint(0, 10)}) + sum_to(iabs({self.pick(sc.ints)}) % 12)) % 100003")

    def s_module(self, sc, depth):
        return self.pick([
            lambda: leaf(f"{(n := self.pick(sc.ints))} = {MODULE}.mcombine({n}, {self.small_int()}) % 100003"),
            lambda: leaf(f"{(n := self.pick(sc.ints))} = (mcount({self.pick(sc.arrays)}) + MK) % 100003"),
            lambda: leaf(f"{self.pick(sc.strs)} = {MODULE}.mtag({self.pick(sc.ints)} % 50)"),
        ])()

    def s_let(self, sc, depth):
        t = sc.fresh("t")
        return leaf(f"let {t} = {self.safe_int(sc)}\n{self.pick(sc.ints)} = ({t} * 2) % 10007")

    def s_chain(self, sc, depth):
        return leaf(f"print(\"{sc.fresh('ch')}\", chain({self.pick(sc.ints)}, {self.pick(['0', '2', self.pick(sc.ints)])}, {self.small_int()}), safe_div(7, {self.pick(['0', '2'])}))")

    def s_immutable(self, sc, depth):
        c = sc.fresh("fixed")
        e = sc.fresh("e")
        write = self.pick([f"{c}[0] = 2", f"{c} = [3]", f"{c} = push({c}, 1)"])
        return Node([f"let {c} = [1]\ntry {{", f"}} except {e} {{"], [[leaf(write)], [kept(leaf(f"print({e}.message, {c})"))]], "}")

    # A block of the top level that shadows globals with names of its own
    # and calls functions from inside: a function declared outside sees
    # and writes the globals only (also a builtin's name it rebinds), one
    # declared in the block and a closure made there see the block's
    # names, also once the block is over, and a closure made there takes
    # them as they are then; a generator and a method run from the block
    # too. Every program has one.
    def block_calls(self, sc):
        r = self.later
        n = self.fresh("bs")
        ni, ns = r.choice(sc.ints), r.choice(sc.strs)
        other = r.choice(sc.ints)
        decls = [
            leaf(f"func {n}_out(k) {{\n    {ni} = ({ni} + k) % 10007\n    let t = {ns}\n"
                 f"    return [{ni}, t, {other}]\n}}"),
            leaf(f"mut {n}_keep = null"),
        ]
        rebinds = r.random() < 0.3
        if rebinds:
            decls.append(leaf(f"func {n}_def() {{ chr = func(c) {{ return \"c${{c}}\" }} }}"))
        kind = r.choice(["for", "while", "if", "try"])
        trips = r.choice([2, 3, 210]) if kind == "while" else 0
        w = self.fresh("bw")
        call = leaf(f"print(\"{n}\", {n}_out({r.randint(1, 9)}), {ni}, {ns})")
        if trips > 100:
            # Many trips, each printing, would only slow the run down.
            call = leaf(f"if {w} % 70 == 0 {{ print(\"{n}\", {n}_out(1), {ni}, {ns}) }} else {{ {n}_out(1) }}")
        inner = [leaf(f"let {ni} = {r.randint(100, 900)}"), leaf(f"mut {ns} = \"{n}\""), call]
        if r.random() < 0.5:
            inner.append(leaf(f"func {n}_in() {{ return {ns} + to_string({ni}) }}\nprint(\"{n} in\", {n}_in())"))
        keeps = r.random() < 0.5
        if keeps:
            inner.append(leaf(f"{n}_keep = func() {{ return {ns} + \"/\" + to_string({ni} % 7) }}"))
        if r.random() < 0.4:
            d = self.fresh("bd")
            inner.append(leaf(f"mut [{d}_a, [{d}_b, ...{d}_r]] = [{ni}, [{ns}, 1, 2]]\n{d}_a += 1\n"
                              f"print(\"{n} pattern\", {d}_a, {d}_b, {d}_r)"))
        if r.random() < 0.5:
            # A closure of the block takes its names as they are when made.
            inner.append(leaf(f"let {n}_f = func(a) {{ return a + {ni} + len({ns}) }}\n{ns} = {ns} + \"!\"\n"
                              f"print(\"{n} closure\", {n}_f({r.randint(1, 9)}), {ns})"))
        if r.random() < 0.4:
            g = self.fresh("bg")
            inner.append(block(f"for {g} in evens({r.randint(1, 3)}) {{", [leaf(f"print(\"{n} gen\", {g}, {n}_out({g}))")]))
        if r.random() < 0.4:
            inner.append(leaf(f"print(\"{n} method\", {r.choice(sc.structs)}.norm(), {n}_out(1)[1])"))
        if rebinds:
            inner.append(leaf(f"{n}_def()"))
        # A builtin's name assigned in the block itself rebinds the global.
        relowers = r.random() < 0.3
        if relowers:
            inner.append(leaf(f"lower = func(s) {{ return \"{n}:\" + s }}"))
        if r.random() < 0.3:
            inner = [block("if true {", inner)]
        if kind == "for":
            body = block(f"for {self.fresh('bi')} in range({r.randint(1, 3)}) {{", inner)
        elif kind == "while":
            body = Node([f"mut {w} = 0\nwhile {w} < {trips} {{"], [[kept(leaf(f"{w} += 1"))] + inner], "}")
        elif kind == "if":
            body = block(f"if {other} != -99999 {{", inner)
        else:
            e = self.fresh("e")
            body = Node(["try {", f"}} except {e} {{"], [inner, [kept(leaf(f"print(\"{n} failed:\", {e}.message)"))]], "}")
        after = f"print(\"{n} after\", {ni}, {ns}"
        after += f", {n}_keep()" if keeps else ""
        after += ", chr(5)" if rebinds else ""
        after += ", lower(\"Q\")" if relowers else ""
        return group(decls + [body, leaf(after + ")")])

    # A match in a function's loop: a case binding takes the name of a
    # parameter or a local (in the case and after it), a closure made in
    # the case takes the binding, and a binding of its own is gone on a trip
    # whose case did not bind it.
    def match_trips(self, sc):
        r = self.later
        n = self.fresh("mt")
        shadowed = r.choice(sc.ints)
        own = self.fresh("mb")
        items = ", ".join(r.choice([f"Some({r.randint(-5, 40)})", "None", f"Ok({r.randint(0, 9)})",
                                    f"pair_of({r.randint(0, 9)})"])
                          for _ in range(r.randint(2, 4)))
        t = self.fresh("mi")
        tag = self.fresh("mp")
        case_body = [leaf(f"let {n}_f = func(a) {{ return (a + {shadowed}) % 10007 }}"),
                     leaf(f"{shadowed} = {n}_f({r.randint(1, 9)})")]
        if r.random() < 0.5:
            case_body.append(leaf(f"print(\"{n} in\", {shadowed}, {n}_f(0))"))
        cases = Node([f"case Some({shadowed}): {{", f"}}\ncase Ok({own}): {{", f"}}\ncase Shape::Circle({tag}): {{",
                      "}\ndefault: {"],
                     [case_body, [leaf(f"print(\"{n} ok\", {own}, {shadowed})")],
                      [leaf(f"print(\"{n} pair\", {tag}, {tag}_1)")],
                      [leaf(f"print(\"{n} other\", {shadowed})")]], "}")
        body = [block(f"match {t} {{", [cases]), leaf(f"print(\"{n} after\", {shadowed})"), self.probe(sc, own),
                self.probe(sc, f"{tag}_1")]
        return group([block(f"for {t} in [{items}] {{", body), leaf(f"print(\"{n} done\", {shadowed})")])

    # `?.` reads a struct's field or a dictionary's entry, and null from
    # anything else.
    def optional_reads(self, sc):
        r = self.later
        reads = [f"{r.choice(sc.structs)}?.x", f"{r.choice(sc.structs)}?.z", f"{r.choice(sc.tdicts)}?.name",
                 f"{r.choice(sc.tdicts)}?.zz", f"{r.choice(sc.ints)}?.x", f"{r.choice(sc.strs)}?.len",
                 f"{r.choice(sc.arrays)}?.x", f"{r.choice(sc.floats)}?.x", "find_at([1], 1)?.x", "null?.x"]
        r.shuffle(reads)
        return leaf(f"print(\"{self.fresh('opt')}\", {', '.join(reads[:r.randint(2, 5)])})")

    # ---- program -----------------------------------------------------

    def pool(self, prefix, in_function):
        names = {kind: [f"{prefix}{kind}{i}" for i in range(2)] for kind in ("i", "f", "s", "xs", "d", "di", "p")}
        sc = Scope(self, prefix, names["i"], names["f"], names["s"], names["xs"], names["d"], names["di"], names["p"], in_function)
        decls = []
        for n in sc.ints:
            decls.append(leaf(f"mut {n} = {self.small_int()}"))
        for n in sc.floats:
            decls.append(leaf(f"mut {n} = {self.pick(['0.5', '-2.25', '3.0', '1.125'])}"))
        for n in sc.strs:
            decls.append(leaf(f"mut {n} = \"{self.pick(['ab', '', 'héllo', 'xy'])}\""))
        for n in sc.arrays:
            decls.append(leaf(f"mut {n} = [{self.small_int()}, {self.small_int()}, \"a\", 2.5]"))
        for n in sc.tdicts:
            decls.append(leaf(f"mut {n} = {{\"k0\": {self.small_int()}, \"name\": \"d\", \"n\": 0}}"))
        for n in sc.idicts:
            fill = sc.fresh("fill")
            decls.append(leaf(f"mut {n} = {{}}\nfor {fill} in range(5) {{ {n}[{fill}] = {fill} * {self.small_int()} }}"))
        for n in sc.structs:
            decls.append(leaf(f"mut {n} = V {{ x: {self.small_int()}, y: {self.pick(['0.5', '2.0', '-1.5'])} }}"))
        for node in decls:
            node.keep = "declaration"
        return sc, decls

    def function(self, index):
        name = f"work{index}"
        sc, decls = self.pool(f"l{index}", True)
        sc.ints.append("pa")
        sc.floats.append("pb")
        body = decls + [leaf("pa = pa % 1000")] + [self.stmt(sc) for _ in range(self.rand.randint(2, 6))]
        if self.later.random() < 0.5:
            body.append(self.match_trips(sc))
        if self.later.random() < 0.3:
            body.append(self.optional_reads(sc))
        result = f"return [{sc.ints[0]}, {sc.floats[0]}, {sc.strs[0]}, {sc.arrays[0]}, len({sc.idicts[0]}), {sc.structs[0]}]"
        return name, block(f"func {name}(pa, pb) {{", body + [leaf(result)])

    # The statements of a loop the JIT compiles: Int and Float work on
    # locals, an array, an Int-keyed dictionary and a struct, with the
    # parameters `a` and `b`, whose kinds change from call to call (so
    # compiled code meets kinds it was not compiled for), some of it
    # overflowing or dividing by zero.
    def hot_line(self, depth=0):
        c = self.rand.randint(2, 9)
        lines = [
            f"acc = (acc + k * {c} + arr[k % 4]) % 100003",
            f"arr[k % 4] = (arr[(k + 1) % 4] + k) % {self.rand.randint(7, 97)}",
            f"fl = fl * 0.5 + to_float(k % {c})",
            f"acc = acc - (k / {self.rand.randint(1, 5)}) % 11",
            f"if acc > {self.rand.randint(100, 90000)} {{ acc = acc % {self.rand.randint(50, 500)} }}",
            f"acc = (acc + md[k % 3]) % 100003",
            "fl = fl + a",
            "acc = (acc + to_int(b)) % 100003",
            f"hp.x = (hp.x + k) % {self.rand.randint(50, 500)}",
            "acc = (acc + hp.x) % 100003",
            f"if k % {c} == 1 {{ continue }}",
            f"if acc == {self.rand.randint(0, 40)} {{ break }}",
            f"acc = acc + (k * {self.pick(['a', 'b', '3'])}) / {self.pick(['b', 'a', '2', '(k % 3)'])}",
            f"acc = acc + {self.pick(['a', 'k', '4611686018427387904'])} * {self.pick(['a', 'b', '3'])}",
            f"fl = fl / {self.pick(['b', '2.0', '(to_float(k % 2))'])}",
            f"fl = fl - floor(fl / 1000.0) * 1000.0",
            "acc = (acc + leaf_step(k, acc)) % 100003",
            f"if fl < {self.pick(['a', '0.5', 'to_float(acc)'])} {{ acc = acc + 1 }} else {{ acc = acc - 1 }}",
        ]
        # Kept rare: the VM runs loops with these (dictionary writes, text
        # appends) itself.
        if self.chance(0.06):
            return self.pick([f"md[k % {c}] = get_default(md, k % {c}, 0) + k",
                              "s = s + \"x\"\nif len(s) > 8 { s = \"\" }"])
        if depth == 0 and self.chance(0.2):
            inner = "\n    ".join(self.hot_line(1) for _ in range(self.rand.randint(1, 2)))
            m = self.fresh("m")
            return f"mut {m} = 0\nwhile {m} < {self.rand.randint(1, 4)} {{\n    {m} += 1\n    {inner}\n}}"
        return self.pick(lines)

    def hot_function(self, index):
        name = f"hot{index}"
        lines = [self.hot_line() for _ in range(self.rand.randint(1, 5))]
        body = [leaf("mut acc = 0"), leaf("mut fl = 1.5"), leaf(f"mut arr = [{self.small_int()}, 1, 2, 3]"),
                leaf("mut md = {}\nmd[0] = 1\nmd[1] = 2\nmd[2] = 3"), leaf("mut hp = V { x: 1, y: 0.5 }"),
                leaf("mut s = \"\""), leaf("mut k = 0")]
        for node in body:
            node.keep = "declaration"
        # The step comes first so `continue` cannot skip it.
        body += [block("while k < n {", [kept(leaf("k += 1"))] + [leaf(x) for x in lines]),
                 leaf("return [acc, fl, arr, md[0], hp.x, len(s)]")]
        return name, block(f"func {name}(n, a, b) {{", body)

    # Calls of a hot function: long ones first with Ints, so the loop gets
    # compiled, then long and short ones with other kinds.
    def hot_calls(self, name):
        calls = []
        for index in range(self.rand.randint(2, 4)):
            n = str(self.rand.randint(400, 900)) if index < 2 or self.chance(0.5) else str(self.rand.randint(0, 5))
            a, b = (self.pick(["1", "2", "-3"]), self.pick(["1", "3", "-2"])) if index == 0 else (
                self.pick(["1", "2", "-3", "0.5", "2.5", "0", "9223372036854775807", "1.0 / 0.0", "-0.0"]),
                self.pick(["1", "3", "-2", "1.5", "0", "4.0"]))
            e = self.fresh("he")
            calls.append(Node(["try {", f"}} except {e} {{"], [[leaf(f"print(\"{name}\", {name}({n}, {a}, {b}))")],
                                                                [kept(leaf(f"print(\"{name} failed:\", {e}.message)"))]], "}"))
        return calls

    # Nothing here fails uncaught: the call stack of an error raised in a
    # module's function differs by runtime (`mdiv` is called in a `try`).
    def module(self):
        mk = self.rand.randint(1, 9)
        return [
            leaf(f"export const MK = {mk}"),
            leaf("export struct Cell {\n    v\n    func bump(self, k) { return Cell { v: self.v % 1000 + k } }\n}"),
            leaf("export func make_cell(v) { return Cell { v: v } }"),
            leaf(f"export func mcombine(a, b) {{ return (a % 1000) * {self.rand.randint(1, 5)} + b + MK }}"),
            leaf("export func mcount(xs) {\n    mut n = 0\n    for x in xs { n += 1 }\n    return n\n}"),
            leaf(f"export func mtag(n) {{ return \"m${{n}}{self.pick(['', '!', 'é'])}\" }}"),
            leaf("export func mdiv(a, b) { return a / b }"),
            leaf("export func mparse(t) {\n    if t == \"\" { return Err(\"empty\") }\n    if t == \"x\" { return Err(\"not a number: ${t}\") }\n    return Ok(parse_int(t))\n}"),
        ]

    # An Int or a text goes on the left of `==`, so a struct's `op_eq`
    # never meets one.
    def prelude(self):
        return [
            leaf(f"import {MODULE}"),
            leaf(f"from {MODULE} import mcount, MK"),
            leaf("struct V {\n    x, y\n"
                 "    func norm(self) { return iabs(self.x % 1009) + to_int(abs(self.y)) }\n"
                 "    func scaled(self, k) { return V { x: (self.x % 1009) * k, y: self.y * k } }\n"
                 "    func clip(self) { return V { x: self.x % 1009, y: self.y } }\n"
                 "    func op_add(self, o) { return V { x: self.x % 1009 + o.x % 1009, y: self.y + o.y } }\n"
                 "    func op_neg(self) { return V { x: -(self.x % 1009), y: -self.y } }\n"
                 "    func op_eq(self, o) { return self.x == o.x }\n"
                 "    func op_lt(self, o) { return self.x < o.x }\n"
                 "    func ratio(self, k) { return self.x / k }\n"
                 "}"),
            leaf("struct Oops { message, code }"),
            leaf("let lam_div = func(a, b) { return a / b }"),
            leaf("struct Outer { p, v }"),
            leaf(f"const LIMIT = {self.rand.randint(2, 9)}"),
            leaf("enum Shape { Circle, Square, Point }"),
            leaf("func shape_of(n) {\n    if n % 3 == 0 { return Shape::Circle(n) }\n"
                 "    if n % 3 == 1 { return Shape::Square(n) }\n    return Shape::Point\n}"),
            leaf("func pair_of(n) {\n    if n % 2 == 0 { return Shape::Circle(n, n + 1) }\n    return Shape::Square\n}"),
            leaf("func area(s) {\n    match s {\n        case Shape::Circle(r): { return 3 * r * r }\n"
                 "        case Shape::Square(w): { return w * w }\n        default: { return 0 }\n    }\n}"),
            leaf("func fib(n) {\n    if n < 2 { return n }\n    return fib(n - 1) + fib(n - 2)\n}"),
            leaf("func sum_to(n) {\n    if n <= 0 { return 0 }\n    return n + sum_to(n - 1)\n}"),
            leaf("func safe_div(a, b) {\n    if b == 0 { return Err(\"divide ${a} by zero\") }\n    return Ok(a / b)\n}"),
            leaf("func chain(a, b, c) {\n    let q = safe_div(a, b)?\n    let r = safe_div(q + c, 3)?\n    return Ok(q + r)\n}"),
            leaf(f"func try_relay(n) {{ return {MODULE}.mcombine({MODULE}.mdiv(n, 0), 1) }}"),
            leaf("func noted(v) {\n    print(\"noted\", v)\n    return v\n}"),
            leaf("func try_in_args(a, b) {\n    print(\"args\", safe_div(a, b)?, noted(a))\n    return Ok(a)\n}"),
            leaf("func try_in_sum(a, b) { return Ok(safe_div(a, b)? + noted(b)) }"),
            leaf("func try_in_list(a, b) {\n    let parts = [noted(1), Ok(safe_div(a, b)?), noted(2)]\n    return Ok(len(parts))\n}"),
            leaf("func first_plus(xs, v) { return Some(find_at(xs, v)? + noted(10)) }"),
            leaf("func find_at(xs, v) {\n    mut i = 0\n    while i < len(xs) {\n        if v == xs[i] { return Some(i) }\n"
                 "        i += 1\n    }\n    return None\n}"),
            leaf("func* guarded(n) {\n    for i in range(n) {\n        try {\n            if i % 3 == 2 { throw(\"g${i}\") }\n"
                 "            yield i\n        } except e {\n            yield e.message\n        }\n    }\n}"),
            leaf("func counted_append(s, i, n) {\n    while i < n {\n        s = s + \"x\"\n        i = i + 1\n    }\n    return [s, i]\n}"),
            leaf("func counted_fill(m, i, n) {\n    while i < n {\n        m[i] = i * 2\n        i = i + 1\n    }\n    return [m, i]\n}"),
            leaf("func counted_sum(m, sum, i, n) {\n    while i < n {\n        sum = sum + m[i]\n        i = i + 1\n    }\n    return [sum, i]\n}"),
            leaf("func full_int_dict() {\n    mut d = {}\n    for k in range(12) { d[k] = k * 3 }\n    return d\n}"),
            # An Int-keyed dictionary's order differs by runtime: show a sum.
            leaf("func show_filled(r) {\n    mut t = 0\n    for k in keys(r[0]) { t = t + to_int(to_string(k)) * 31 + len(to_string(r[0][k])) }\n"
                 "    return [len(r[0]), t, r[1]]\n}"),
            leaf("func* evens(n) {\n    mut i = 0\n    while i < n {\n        yield i * 2\n        i += 1\n    }\n}"),
            leaf("func odds(n) {\n    mut i = 0\n    while i < n {\n        yield i * 2 + 1\n        i += 1\n    }\n}"),
            leaf("func make_adder(k) { return func(v) { return v % 10007 + k % 10007 } }"),
            leaf("func counter() {\n    mut c = 0\n    return func() {\n        c += 1\n        return c\n    }\n}"),
            # `abs` gives a Float, which must not become an index.
            leaf("func iabs(n) {\n    if n < 0 { return -n }\n    return n\n}"),
            leaf("func divide(a, b) { return a / b }"),
            leaf("func leaf_step(k, acc) { return (k * 7 + acc) % 13 }"),
            leaf("func fail_if(c, v) {\n    if c { throw(\"failed at ${v}\") }\n    return v\n}"),
        ]

    def program(self):
        main = self.prelude()
        works = []
        for index in range(self.rand.randint(1, 3)):
            name, func = self.function(index)
            main.append(func)
            works.append(name)
        hot = []
        if self.chance(0.9):
            for index in range(self.rand.randint(1, 2)):
                name, func = self.hot_function(index)
                main.append(func)
                hot.append(name)
        sc, decls = self.pool("g", False)
        main.extend(decls)
        for _ in range(self.rand.randint(4, 12)):
            main.append(self.stmt(sc))
            if self.chance(0.4):
                main.append(self.show(sc))
        calls = []
        for fname in works:
            for _ in range(self.rand.randint(1, 3)):
                args = f"{self.pick(sc.ints + ['7', '-3', '9223372036854775807'])}, {self.pick(sc.floats + ['2.5'])}"
                e = sc.fresh("e")
                calls.append(Node(["try {", f"}} except {e} {{"], [[leaf(f"print(\"{fname}\", {fname}({args}))")],
                                                                     [kept(leaf(f"print(\"{fname} failed:\", {e}.message)"))]], "}"))
        main.extend(calls)
        for name in hot:
            main.extend(self.hot_calls(name))
        if self.chance(0.4):
            k = sc.fresh("k")
            acc = self.pick(sc.ints)
            main.append(Node([f"mut {k} = 0\nwhile {k} < {self.rand.randint(150, 400)} {{"],
                             [[leaf(f"{acc} = ({acc} * 3 + {k}) % 10007"), leaf(f"{sc.arrays[0]}[{k} % len({sc.arrays[0]})] = {k}"),
                               leaf(f"{k} += 1")]], f"}}\nprint(\"top loop\", {acc})"))
        main.append(self.block_calls(sc))
        if self.later.random() < 0.3:
            main.append(self.optional_reads(sc))
        main.append(self.show(sc))
        # Now and then the run ends on an uncaught error, at the top level,
        # in a named function of this file or in a module's function.
        if self.chance(0.15):
            main.append(leaf(self.pick([
                f"print(divide({self.pick(sc.ints)}, 0))",
                f"fail_if(true, {self.pick(sc.ints)})",
                f"print({self.pick(sc.ints)} * 9223372036854775807 * 2)",
                "throw(\"the end\")",
                f"print({MODULE}.mdiv({self.pick(sc.ints)}, 0))",
                f"print(try_relay({self.pick(sc.ints)}))",
            ])))
            main.append(leaf("print(\"not reached\")"))
        return {"main.zorv": main, f"{MODULE}.zorv": self.module()}


def generate(seed):
    return Generator(seed).program()


def write(program, folder):
    os.makedirs(folder, exist_ok=True)
    for name, nodes in program.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            out.write(render_text(nodes))


if __name__ == "__main__":
    made = generate(int(sys.argv[1]))
    if len(sys.argv) > 2:
        write(made, sys.argv[2])
    else:
        sys.stdout.write(render_text(made["main.zorv"]))
