#!/usr/bin/env python3
"""Write one program three times: in Zorv, Lua and Python.

The program is a deterministic (seeded) pile of realistic code: numeric
helpers, structs with methods, array and dictionary work, enums with match,
try/except, closures and driver functions that call all of it. Every unit is
built once as a small tree and rendered into each language, so the three
files hold the same program and a front-end comparison stays fair.

usage: generate.py OUT_DIR [--seed N] [--size BYTES]
writes OUT_DIR/bench.zorv, OUT_DIR/bench.lua and OUT_DIR/bench.py
"""

import argparse
import os
import random

NOUNS = """order item price total count user account balance score node edge
weight level slot buffer record entry value limit offset rate amount ticket
queue task stamp width height depth color label token batch chunk frame pixel
sample metric stock cart bonus grade step phase delta ratio spread margin
budget credit debit fee tax share unit block page line column cell row region
zone route hop packet signal pulse tick cycle epoch round turn move""".split()

VERBS = """compute update merge scan apply render collect check build reduce
rank find tally split scale clamp normalize summarize validate encode decode
measure adjust settle project blend shift align pack unpack route weigh
inspect audit refresh sample smooth""".split()

TYPES = """Point Vector Account Order Cart Sensor Budget Ledger Tile Sprite Region
Packet Window Column Matrix Tracker Gauge Bucket Cursor Engine Router Mixer
Filter Sampler Planner Counter""".split()

VARIANTS = """Idle Running Paused Done Failed Waiting Active Closed Open Pending
Ready Blocked Small Medium Large Red Green Blue North South East West""".split()

WORDS = """processed value result total items score for ready after step
count done level within limit reached batch ok warning sum average""".split()


# ---------------------------------------------------------------- expressions
# Expression nodes are tuples: (kind, ...). Binary nodes nested inside other
# binary nodes are always parenthesised, so precedence never differs between
# the three languages.

def num(v):
    return ("num", v)


def var(n):
    return ("var", n)


def bin_(op, a, b):
    return ("bin", op, a, b)


LUA_OPS = {"&&": "and", "||": "or", "!=": "~="}
PY_OPS = {"&&": "and", "||": "or"}


def z_expr(e, top=True):
    k = e[0]
    if k == "num":
        return repr(e[1])
    if k == "str":
        return '"%s"' % e[1]
    if k == "bool":
        return "true" if e[1] else "false"
    if k == "null":
        return "null"
    if k == "var":
        return e[1]
    if k == "bin":
        s = "%s %s %s" % (z_expr(e[2], False), e[1], z_expr(e[3], False))
        return s if top else "(" + s + ")"
    if k == "not":
        return "!" + z_expr(e[1], False)
    if k == "neg":
        inner = z_expr(e[1], False)
        # "--" would open a comment in Lua; keep every language alike.
        return "-(" + inner + ")" if inner.startswith("-") else "-" + inner
    if k == "call":
        return "%s(%s)" % (e[1], ", ".join(z_expr(a) for a in e[2]))
    if k == "mcall":
        return "%s.%s(%s)" % (z_expr(e[1], False), e[2], ", ".join(z_expr(a) for a in e[3]))
    if k == "field":
        return "%s.%s" % (z_expr(e[1], False), e[2])
    if k == "index":
        return "%s[%s]" % (z_expr(e[1], False), z_expr(e[2]))
    if k == "key":
        return '%s["%s"]' % (z_expr(e[1], False), e[2])
    if k == "len":
        return "len(%s)" % z_expr(e[1])
    if k == "array":
        return "[" + ", ".join(z_expr(a, False) for a in e[1]) + "]"
    if k == "dict":
        return "{" + ", ".join('"%s": %s' % (kk, z_expr(v, False)) for kk, v in e[1]) + "}"
    if k == "new":
        return "%s { %s }" % (e[1], ", ".join("%s: %s" % (f, z_expr(v, False)) for f, v in e[2]))
    if k == "interp":
        out = []
        for p in e[1]:
            out.append(p if isinstance(p, str) else "${" + z_expr(p) + "}")
        return '"' + "".join(out) + '"'
    if k == "lambda":
        return "func(%s) { return %s }" % (", ".join(e[1]), z_expr(e[2]))
    if k == "tag":
        return "%s::%s" % (e[1], e[2])
    if k == "ok":
        return "Ok(%s)" % z_expr(e[1])
    if k == "err":
        return "Err(%s)" % z_expr(e[1])
    raise ValueError(k)


def l_expr(e, top=True):
    k = e[0]
    if k == "num":
        return repr(e[1])
    if k == "str":
        return '"%s"' % e[1]
    if k == "bool":
        return "true" if e[1] else "false"
    if k == "null":
        return "nil"
    if k == "var":
        return e[1]
    if k == "bin":
        s = "%s %s %s" % (l_expr(e[2], False), LUA_OPS.get(e[1], e[1]), l_expr(e[3], False))
        return s if top else "(" + s + ")"
    if k == "not":
        return "not " + l_expr(e[1], False)
    if k == "neg":
        inner = l_expr(e[1], False)
        # "--" would open a comment in Lua; keep every language alike.
        return "-(" + inner + ")" if inner.startswith("-") else "-" + inner
    if k == "call":
        return "%s(%s)" % (e[1], ", ".join(l_expr(a) for a in e[2]))
    if k == "mcall":
        return "%s:%s(%s)" % (l_expr(e[1], False), e[2], ", ".join(l_expr(a) for a in e[3]))
    if k == "field":
        return "%s.%s" % (l_expr(e[1], False), e[2])
    if k == "index":
        return "%s[%s]" % (l_expr(e[1], False), l_expr(e[2]))
    if k == "key":
        return '%s["%s"]' % (l_expr(e[1], False), e[2])
    if k == "len":
        return "#" + l_expr(e[1], False)
    if k == "array":
        return "{" + ", ".join(l_expr(a) for a in e[1]) + "}"
    if k == "dict":
        return "{" + ", ".join("%s = %s" % (kk, l_expr(v)) for kk, v in e[1]) + "}"
    if k == "new":
        return "%s.new(%s)" % (e[1], ", ".join(l_expr(v) for _, v in e[2]))
    if k == "interp":
        fmt, args = [], []
        for p in e[1]:
            if isinstance(p, str):
                fmt.append(p)
            else:
                fmt.append("%s")
                args.append(l_expr(p))
        return 'string.format("%s", %s)' % ("".join(fmt), ", ".join(args))
    if k == "lambda":
        return "function(%s) return %s end" % (", ".join(e[1]), l_expr(e[2]))
    if k == "tag":
        return "%s.%s" % (e[1], e[2])
    if k == "ok":
        return "{ok = true, value = %s}" % l_expr(e[1])
    if k == "err":
        return "{ok = false, value = %s}" % l_expr(e[1])
    raise ValueError(k)


def p_expr(e, top=True):
    k = e[0]
    if k == "num":
        return repr(e[1])
    if k == "str":
        return '"%s"' % e[1]
    if k == "bool":
        return "True" if e[1] else "False"
    if k == "null":
        return "None"
    if k == "var":
        return e[1]
    if k == "bin":
        s = "%s %s %s" % (p_expr(e[2], False), PY_OPS.get(e[1], e[1]), p_expr(e[3], False))
        return s if top else "(" + s + ")"
    if k == "not":
        return "(not " + p_expr(e[1], False) + ")"
    if k == "neg":
        inner = p_expr(e[1], False)
        # "--" would open a comment in Lua; keep every language alike.
        return "-(" + inner + ")" if inner.startswith("-") else "-" + inner
    if k == "call":
        return "%s(%s)" % (e[1], ", ".join(p_expr(a) for a in e[2]))
    if k == "mcall":
        return "%s.%s(%s)" % (p_expr(e[1], False), e[2], ", ".join(p_expr(a) for a in e[3]))
    if k == "field":
        return "%s.%s" % (p_expr(e[1], False), e[2])
    if k == "index":
        return "%s[%s]" % (p_expr(e[1], False), p_expr(e[2]))
    if k == "key":
        # single quotes: before 3.12 an f-string cannot hold its own quote
        return "%s['%s']" % (p_expr(e[1], False), e[2])
    if k == "len":
        return "len(%s)" % p_expr(e[1])
    if k == "array":
        return "[" + ", ".join(p_expr(a) for a in e[1]) + "]"
    if k == "dict":
        return "{" + ", ".join('"%s": %s' % (kk, p_expr(v)) for kk, v in e[1]) + "}"
    if k == "new":
        return "%s(%s)" % (e[1], ", ".join(p_expr(v) for _, v in e[2]))
    if k == "interp":
        out = []
        for p in e[1]:
            out.append(p if isinstance(p, str) else "{" + p_expr(p) + "}")
        return 'f"' + "".join(out) + '"'
    if k == "lambda":
        return "lambda %s: %s" % (", ".join(e[1]), p_expr(e[2]))
    if k == "tag":
        return "%s.%s" % (e[1], e[2])
    if k == "ok":
        return '("ok", %s)' % p_expr(e[1])
    if k == "err":
        return '("err", %s)' % p_expr(e[1])
    raise ValueError(k)


# ----------------------------------------------------------------- statements
# Statement nodes are tuples too. Bodies are never empty (Python needs a
# statement, and an empty Zorv block after a bare name reads as a struct
# literal).

def render(stmts, lang):
    lines = []
    emit = {"z": z_stmt, "l": l_stmt, "p": p_stmt}[lang]
    for s in stmts:
        emit(s, 0, lines)
    return "\n".join(lines) + "\n"


def z_block(body, ind, out):
    for s in body:
        z_stmt(s, ind + 1, out)


def z_stmt(s, ind, out):
    pad = "    " * ind
    k = s[0]
    if k == "comment":
        out.append(pad + "# " + s[1])
    elif k == "let":
        out.append("%s%s %s = %s" % (pad, "mut" if s[3] else "let", s[1], z_expr(s[2])))
    elif k == "assign":
        out.append("%s%s = %s" % (pad, z_expr(s[1]), z_expr(s[2])))
    elif k == "aug":
        out.append("%s%s %s= %s" % (pad, s[1], s[2], z_expr(s[3])))
    elif k == "expr":
        out.append(pad + z_expr(s[1]))
    elif k == "print":
        out.append("%sprint(%s)" % (pad, z_expr(s[1])))
    elif k == "return":
        out.append(pad + "return " + z_expr(s[1]))
    elif k == "break":
        out.append(pad + "break")
    elif k == "throw":
        out.append('%sthrow("%s")' % (pad, s[1]))
    elif k == "if":
        cond, then, elifs, els = s[1:]
        out.append("%sif %s {" % (pad, z_expr(cond)))
        z_block(then, ind, out)
        for c, b in elifs:
            out.append("%s} else if %s {" % (pad, z_expr(c)))
            z_block(b, ind, out)
        if els:
            out.append(pad + "} else {")
            z_block(els, ind, out)
        out.append(pad + "}")
    elif k == "while":
        out.append("%swhile %s {" % (pad, z_expr(s[1])))
        z_block(s[2], ind, out)
        out.append(pad + "}")
    elif k == "for":
        out.append("%sfor %s in %s {" % (pad, s[1], z_expr(s[2])))
        z_block(s[3], ind, out)
        out.append(pad + "}")
    elif k == "forkeys":
        out.append("%sfor %s in %s.keys() {" % (pad, s[1], s[2]))
        z_block(s[3], ind, out)
        out.append(pad + "}")
    elif k == "try":
        out.append(pad + "try {")
        z_block(s[1], ind, out)
        out.append("%s} except %s {" % (pad, s[2]))
        z_block(s[3], ind, out)
        out.append(pad + "}")
    elif k == "match":
        _, subject, enum, cases, default = s
        out.append("%smatch %s {" % (pad, z_expr(subject)))
        for variant, body in cases:
            out.append("%s    case %s::%s: {" % (pad, enum, variant))
            z_block(body, ind + 1, out)
            out.append(pad + "    }")
        out.append(pad + "    default: {")
        z_block(default, ind + 1, out)
        out.append(pad + "    }")
        out.append(pad + "}")
    elif k == "matchres":
        _, subject, okv, okb, errv, errb = s
        out.append("%smatch %s {" % (pad, z_expr(subject)))
        out.append("%s    case Ok(%s): {" % (pad, okv))
        z_block(okb, ind + 1, out)
        out.append(pad + "    }")
        out.append("%s    case Err(%s): {" % (pad, errv))
        z_block(errb, ind + 1, out)
        out.append(pad + "    }")
        out.append(pad + "}")
    elif k == "func":
        _, name, params, body = s
        out.append("%sfunc %s(%s) {" % (pad, name, ", ".join(params)))
        z_block(body, ind, out)
        out.append(pad + "}")
    elif k == "struct":
        _, name, fields, methods = s
        out.append("%sstruct %s {" % (pad, name))
        out.append("%s    %s," % (pad, ", ".join(fields)))
        for mname, params, body in methods:
            out.append("")
            out.append("%s    func %s(%s) {" % (pad, mname, ", ".join(["self"] + params)))
            z_block(body, ind + 1, out)
            out.append(pad + "    }")
        out.append(pad + "}")
    elif k == "enum":
        out.append("%senum %s { %s }" % (pad, s[1], ", ".join(s[2])))
    elif k == "blank":
        out.append("")
    else:
        raise ValueError(k)


def l_block(body, ind, out):
    for s in body:
        l_stmt(s, ind + 1, out)


def l_stmt(s, ind, out):
    pad = "    " * ind
    k = s[0]
    if k == "comment":
        out.append(pad + "-- " + s[1])
    elif k == "let":
        out.append("%slocal %s = %s" % (pad, s[1], l_expr(s[2])))
    elif k == "assign":
        out.append("%s%s = %s" % (pad, l_expr(s[1]), l_expr(s[2])))
    elif k == "aug":
        out.append("%s%s = %s %s %s" % (pad, s[1], s[1], s[2], l_expr(s[3], False)))
    elif k == "expr":
        e = s[1]
        if e[0] == "mcall" and e[2] == "push":
            out.append("%stable.insert(%s, %s)" % (pad, l_expr(e[1]), l_expr(e[3][0])))
        else:
            out.append(pad + l_expr(e))
    elif k == "print":
        out.append("%sprint(%s)" % (pad, l_expr(s[1])))
    elif k == "return":
        out.append(pad + "return " + l_expr(s[1]))
    elif k == "break":
        out.append(pad + "break")
    elif k == "throw":
        out.append('%serror("%s")' % (pad, s[1]))
    elif k == "if":
        cond, then, elifs, els = s[1:]
        out.append("%sif %s then" % (pad, l_expr(cond)))
        l_block(then, ind, out)
        for c, b in elifs:
            out.append("%selseif %s then" % (pad, l_expr(c)))
            l_block(b, ind, out)
        if els:
            out.append(pad + "else")
            l_block(els, ind, out)
        out.append(pad + "end")
    elif k == "while":
        out.append("%swhile %s do" % (pad, l_expr(s[1])))
        l_block(s[2], ind, out)
        out.append(pad + "end")
    elif k == "for":
        out.append("%sfor _, %s in ipairs(%s) do" % (pad, s[1], l_expr(s[2])))
        l_block(s[3], ind, out)
        out.append(pad + "end")
    elif k == "forkeys":
        out.append("%sfor %s, _ in pairs(%s) do" % (pad, s[1], s[2]))
        l_block(s[3], ind, out)
        out.append(pad + "end")
    elif k == "try":
        out.append("%slocal ok_, %s = pcall(function()" % (pad, s[2]))
        l_block(s[1], ind, out)
        out.append(pad + "end)")
        out.append(pad + "if not ok_ then")
        l_block(s[3], ind, out)
        out.append(pad + "end")
    elif k == "match":
        _, subject, enum, cases, default = s
        out.append("%slocal subject_ = %s" % (pad, l_expr(subject)))
        for i, (variant, body) in enumerate(cases):
            out.append("%s%s subject_ == %s.%s then" % (pad, "if" if i == 0 else "elseif", enum, variant))
            l_block(body, ind, out)
        out.append(pad + "else")
        l_block(default, ind, out)
        out.append(pad + "end")
    elif k == "matchres":
        _, subject, okv, okb, errv, errb = s
        out.append("%slocal res_ = %s" % (pad, l_expr(subject)))
        out.append(pad + "if res_.ok then")
        out.append("%s    local %s = res_.value" % (pad, okv))
        l_block(okb, ind, out)
        out.append(pad + "else")
        out.append("%s    local %s = res_.value" % (pad, errv))
        l_block(errb, ind, out)
        out.append(pad + "end")
    elif k == "func":
        _, name, params, body = s
        out.append("%sfunction %s(%s)" % (pad, name, ", ".join(params)))
        l_block(body, ind, out)
        out.append(pad + "end")
    elif k == "struct":
        _, name, fields, methods = s
        out.append("%s%s = {}" % (pad, name))
        out.append("%s%s.__index = %s" % (pad, name, name))
        out.append("")
        out.append("%sfunction %s.new(%s)" % (pad, name, ", ".join(fields)))
        out.append("%s    return setmetatable({%s}, %s)" % (
            pad, ", ".join("%s = %s" % (f, f) for f in fields), name))
        out.append(pad + "end")
        for mname, params, body in methods:
            out.append("")
            out.append("%sfunction %s:%s(%s)" % (pad, name, mname, ", ".join(params)))
            l_block(body, ind, out)
            out.append(pad + "end")
    elif k == "enum":
        out.append("%s%s = {%s}" % (pad, s[1], ", ".join("%s = %d" % (v, i) for i, v in enumerate(s[2]))))
    elif k == "blank":
        out.append("")
    else:
        raise ValueError(k)


def p_block(body, ind, out):
    for s in body:
        p_stmt(s, ind + 1, out)


def p_stmt(s, ind, out):
    pad = "    " * ind
    k = s[0]
    if k == "comment":
        out.append(pad + "# " + s[1])
    elif k == "let":
        out.append("%s%s = %s" % (pad, s[1], p_expr(s[2])))
    elif k == "assign":
        out.append("%s%s = %s" % (pad, p_expr(s[1]), p_expr(s[2])))
    elif k == "aug":
        out.append("%s%s %s= %s" % (pad, s[1], s[2], p_expr(s[3])))
    elif k == "expr":
        e = s[1]
        if e[0] == "mcall" and e[2] == "push":
            e = ("mcall", e[1], "append", e[3])
        out.append(pad + p_expr(e))
    elif k == "print":
        out.append("%sprint(%s)" % (pad, p_expr(s[1])))
    elif k == "return":
        out.append(pad + "return " + p_expr(s[1]))
    elif k == "break":
        out.append(pad + "break")
    elif k == "throw":
        out.append('%sraise ValueError("%s")' % (pad, s[1]))
    elif k == "if":
        cond, then, elifs, els = s[1:]
        out.append("%sif %s:" % (pad, p_expr(cond)))
        p_block(then, ind, out)
        for c, b in elifs:
            out.append("%selif %s:" % (pad, p_expr(c)))
            p_block(b, ind, out)
        if els:
            out.append(pad + "else:")
            p_block(els, ind, out)
    elif k == "while":
        out.append("%swhile %s:" % (pad, p_expr(s[1])))
        p_block(s[2], ind, out)
    elif k == "for":
        out.append("%sfor %s in %s:" % (pad, s[1], p_expr(s[2])))
        p_block(s[3], ind, out)
    elif k == "forkeys":
        out.append("%sfor %s in %s.keys():" % (pad, s[1], s[2]))
        p_block(s[3], ind, out)
    elif k == "try":
        out.append(pad + "try:")
        p_block(s[1], ind, out)
        out.append("%sexcept Exception as %s:" % (pad, s[2]))
        p_block(s[3], ind, out)
    elif k == "match":
        _, subject, enum, cases, default = s
        out.append("%smatch %s:" % (pad, p_expr(subject)))
        for variant, body in cases:
            out.append("%s    case %s.%s:" % (pad, enum, variant))
            p_block(body, ind + 1, out)
        out.append(pad + "    case _:")
        p_block(default, ind + 1, out)
    elif k == "matchres":
        _, subject, okv, okb, errv, errb = s
        out.append("%smatch %s:" % (pad, p_expr(subject)))
        out.append('%s    case ("ok", %s):' % (pad, okv))
        p_block(okb, ind + 1, out)
        out.append('%s    case ("err", %s):' % (pad, errv))
        p_block(errb, ind + 1, out)
    elif k == "func":
        _, name, params, body = s
        out.append("%sdef %s(%s):" % (pad, name, ", ".join(params)))
        p_block(body, ind, out)
    elif k == "struct":
        _, name, fields, methods = s
        out.append("%sclass %s:" % (pad, name))
        out.append("%s    def __init__(self, %s):" % (pad, ", ".join(fields)))
        for f in fields:
            out.append("%s        self.%s = %s" % (pad, f, f))
        for mname, params, body in methods:
            out.append("")
            out.append("%s    def %s(%s):" % (pad, mname, ", ".join(["self"] + params)))
            p_block(body, ind + 1, out)
    elif k == "enum":
        out.append("%sclass %s:" % (pad, s[1]))
        for i, v in enumerate(s[2]):
            out.append("%s    %s = %d" % (pad, v, i))
    elif k == "blank":
        out.append("")
    else:
        raise ValueError(k)


# ------------------------------------------------------------------ the units

class Gen:
    """Builds units from a seeded random source and remembers what exists,
    so later code calls earlier functions, structs and enums."""

    def __init__(self, seed):
        self.r = random.Random(seed)
        self.serial = 0
        self.num_funcs = []      # (name, arity): every argument numeric
        self.list_funcs = []     # name: (array, number) -> number
        self.structs = []        # (name, fields, numeric method names with arity)
        self.enums = []          # (name, variants, describe function name)
        self.result_funcs = []   # name: (number) -> Ok/Err
        self.drivers = []

    def next_id(self):
        self.serial += 1
        return self.serial

    def pick(self, xs):
        return self.r.choice(xs)

    def names(self, n, avoid=()):
        picked = [w for w in self.r.sample(NOUNS, n + len(avoid)) if w not in avoid]
        return picked[:n]

    def words(self, n):
        return " ".join(self.r.choice(WORDS) for _ in range(n))

    def number(self):
        if self.r.random() < 0.2:
            return num(round(self.r.uniform(0.1, 99.0), 2))
        return num(self.r.randint(0, 999))

    def arith(self, scope, depth=2):
        """A numeric expression over the names in scope."""
        r = self.r
        if depth <= 0 or r.random() < 0.3:
            if scope and r.random() < 0.7:
                return var(r.choice(scope))
            return self.number()
        roll = r.random()
        if roll < 0.12 and self.num_funcs:
            name, arity = r.choice(self.num_funcs[-40:])
            return ("call", name, [self.arith(scope, depth - 2) for _ in range(arity)])
        if roll < 0.17:
            return ("neg", self.arith(scope, depth - 1))
        op = r.choice(["+", "+", "-", "*", "*", "/", "%"])
        return bin_(op, self.arith(scope, depth - 1), self.arith(scope, depth - 1))

    def cond(self, scope):
        r = self.r
        c = bin_(r.choice(["<", ">", "<=", ">=", "==", "!="]), self.arith(scope, 1), self.arith(scope, 1))
        roll = r.random()
        if roll < 0.25:
            c2 = bin_(r.choice(["<", ">", "!="]), self.arith(scope, 1), self.number())
            c = bin_(r.choice(["&&", "||"]), c, c2)
        elif roll < 0.32:
            c = ("not", c)
        return c

    def interp(self, exprs):
        parts = []
        for e in exprs:
            parts.append(self.words(self.r.randint(1, 3)) + ": ")
            parts.append(e)
            parts.append(", ")
        parts[-1] = ""
        return ("interp", [p for p in parts if p != ""])

    def body(self, scope, mutables, depth, size):
        """A list of statements updating the mutable names."""
        r = self.r
        out = []
        for _ in range(size):
            roll = r.random()
            if roll < 0.35 or depth <= 0:
                target = r.choice(mutables)
                if r.random() < 0.5:
                    out.append(("aug", target, r.choice(["+", "-", "*"]), self.arith(scope, 2)))
                else:
                    out.append(("assign", var(target), self.arith(scope, 2)))
            elif roll < 0.55:
                elifs = []
                if r.random() < 0.4:
                    elifs.append((self.cond(scope), self.body(scope, mutables, depth - 1, 1)))
                els = self.body(scope, mutables, depth - 1, 1) if r.random() < 0.6 else None
                out.append(("if", self.cond(scope), self.body(scope, mutables, depth - 1, r.randint(1, 2)),
                            elifs, els))
            elif roll < 0.65:
                local = self.pick(["tmp", "part", "piece", "carry", "base"]) + str(depth)
                if local in scope:
                    continue
                out.append(("let", local, self.arith(scope, 2), False))
                scope = scope + [local]
            elif roll < 0.75:
                out.append(("print", self.interp([var(r.choice(scope)) for _ in range(r.randint(1, 3))])))
            elif roll < 0.85:
                counter = "i%d" % depth
                if counter in scope:
                    continue
                out.append(("let", counter, num(0), True))
                loop_body = self.body(scope + [counter], mutables, depth - 1, r.randint(1, 2))
                loop_body.append(("aug", counter, "+", num(1)))
                out.append(("while", bin_("<", var(counter), num(r.randint(2, 20))), loop_body))
                scope = scope + [counter]
            else:
                target = r.choice(mutables)
                out.append(("if", bin_(">", var(target), num(r.randint(1000, 99999))),
                            [("assign", var(target), bin_("%", var(target), num(r.randint(7, 997))))],
                            [], None))
        return out

    def doc(self, name):
        verb = self.pick(VERBS)
        verb = verb[:-1] + "ies" if verb.endswith("y") else verb + "s"
        return ("comment", "%s %s the %s" % (name, verb, self.words(self.r.randint(2, 6))))

    # -- unit kinds

    def numeric_function(self):
        name = "%s_%s_%d" % (self.pick(VERBS), self.pick(NOUNS), self.next_id())
        params = self.names(self.r.randint(1, 4), avoid=("acc", "extra"))
        body = [("let", "acc", self.arith(params, 2), True),
                ("let", "extra", self.number(), True)]
        body += self.body(params + ["acc", "extra"], ["acc", "extra"], 2, self.r.randint(3, 7))
        body.append(("return", bin_("+", var("acc"), var("extra"))))
        self.num_funcs.append((name, len(params)))
        return [self.doc(name), ("func", name, params, body)]

    def list_function(self):
        name = "%s_%s_list_%d" % (self.pick(VERBS), self.pick(NOUNS), self.next_id())
        item, limit = self.names(2, avoid=("xs", "kept", "total", "v", "count"))
        cond = bin_(self.pick([">", "<", ">="]), var(item), var(limit))
        body = [
            ("let", "kept", ("array", []), True),
            ("let", "count", num(0), True),
            ("for", item, var("xs"), [
                ("if", cond,
                 [("expr", ("mcall", var("kept"), "push", [self.arith([item, limit], 2)])),
                  ("aug", "count", "+", num(1))],
                 [], [("expr", ("mcall", var("kept"), "push", [bin_("-", var(item), self.number())]))]),
            ]),
            ("let", "total", num(0), True),
            ("for", "v", var("kept"), [("aug", "total", "+", var("v"))]),
            ("print", self.interp([("len", var("kept")), var("count"), var("total")])),
            ("return", bin_("+", var("total"), ("index", var("kept"), num(0)))),
        ]
        self.list_funcs.append(name)
        return [self.doc(name), ("func", name, ["xs", limit], body)]

    def struct_unit(self):
        name = "%s%d" % (self.pick(TYPES), self.next_id())
        fields = self.names(self.r.randint(2, 4), avoid=("other", "factor"))
        self_fields = [("field", var("self"), f) for f in fields]
        methods = []
        numeric = []
        for _ in range(self.r.randint(2, 4)):
            mname = "%s_%s" % (self.pick(VERBS), self.pick(NOUNS))
            if mname in (m[0] for m in methods):
                continue
            kind = self.r.random()
            if kind < 0.4:
                expr = self_fields[0]
                for f in self_fields[1:]:
                    expr = bin_(self.pick(["+", "*", "-"]), expr, bin_("*", f, var("factor")))
                methods.append((mname, ["factor"], [("return", expr)]))
                numeric.append((mname, 1))
            elif kind < 0.7:
                methods.append((mname, ["other"], [
                    ("return", ("new", name, [(f, bin_("+", ("field", var("self"), f), ("field", var("other"), f)))
                                              for f in fields]))]))
            else:
                body = [("let", "acc", self_fields[0], True)]
                body += self.body(["factor", "acc"], ["acc"], 1, self.r.randint(2, 4))
                body.append(("if", bin_(">", var("acc"), self_fields[-1]),
                             [("return", bin_("-", var("acc"), self_fields[-1]))], [], None))
                body.append(("return", var("acc")))
                methods.append((mname, ["factor"], body))
                numeric.append((mname, 1))
        if not numeric:
            methods.append(("magnitude", [], [("return", bin_("+", self_fields[0], self_fields[-1]))]))
            numeric.append(("magnitude", 0))
        ctor = "make_%s" % name.lower()
        ctor_body = [("return", ("new", name, [(f, var(f)) for f in fields]))]
        self.structs.append((name, fields, numeric, ctor))
        return [self.doc(name), ("struct", name, fields, methods), ("blank",),
                ("func", ctor, fields, ctor_body)]

    def dict_function(self):
        name = "%s_%s_table_%d" % (self.pick(VERBS), self.pick(NOUNS), self.next_id())
        params = self.names(2, avoid=("bag", "key", "summed"))
        keys = self.names(self.r.randint(3, 6))
        body = [("let", "bag", ("dict", [(k, self.arith(params, 1)) for k in keys]), True)]
        for k in self.r.sample(keys, 2):
            body.append(("assign", ("key", var("bag"), k), bin_("+", ("key", var("bag"), k), self.arith(params, 1))))
        body.append(("let", "summed", num(0), True))
        body.append(("forkeys", "key", "bag", [("aug", "summed", "+", ("index", var("bag"), var("key")))]))
        body.append(("print", self.interp([("key", var("bag"), keys[0]), var("summed")])))
        body.append(("return", var("summed")))
        self.num_funcs.append((name, 2))
        return [self.doc(name), ("func", name, params, body)]

    def enum_unit(self):
        name = "%sState%d" % (self.pick(TYPES), self.next_id())
        variants = self.r.sample(VARIANTS, self.r.randint(3, 5))
        fname = "describe_%s" % name.lower()
        cases = []
        for v in variants[:-1]:
            cases.append((v, [("let", "note", self.interp([var("n")]), False),
                              ("print", var("note")),
                              ("return", self.arith(["n"], 2))]))
        default = [("return", num(0))]
        body = [("match", var("state"), name, cases, default)]
        self.enums.append((name, variants, fname))
        return [("enum", name, variants), ("blank",), self.doc(fname), ("func", fname, ["state", "n"], body)]

    def try_function(self):
        name = "%s_%s_safe_%d" % (self.pick(VERBS), self.pick(NOUNS), self.next_id())
        p = self.names(1, avoid=("result", "problem"))[0]
        body = [
            ("let", "result", num(0), True),
            ("try", [
                ("if", bin_("<", var(p), num(0)), [("throw", "negative " + p)], [], None),
                ("assign", var("result"), self.arith([p], 2)),
                ("if", bin_(">", var("result"), num(self.r.randint(500, 50000))),
                 [("throw", "too large")], [], None),
            ], "problem", [
                ("print", self.interp([var("problem")])),
                ("assign", var("result"), num(-1)),
            ]),
            ("if", bin_("<", var("result"), num(0)), [("return", ("err", ("str", "failed for " + p)))], [], None),
            ("return", ("ok", var("result"))),
        ]
        self.result_funcs.append(name)
        return [self.doc(name), ("func", name, [p], body)]

    def closure_function(self):
        name = "%s_%s_with_%d" % (self.pick(VERBS), self.pick(NOUNS), self.next_id())
        k = self.names(1, avoid=("xs", "twice", "shift", "out", "v"))[0]
        body = [
            ("let", "twice", ("lambda", ["v"], bin_("*", var("v"), num(2))), False),
            ("let", "shift", ("lambda", ["v"], bin_("+", var("v"), var(k))), False),
            ("let", "out", num(0), True),
            ("for", "v", var("xs"), [
                ("if", bin_("==", bin_("%", var("v"), num(2)), num(0)),
                 [("aug", "out", "+", ("call", "twice", [var("v")]))], [],
                 [("aug", "out", "+", ("call", "shift", [var("v")]))]),
                ("if", bin_(">", var("out"), num(self.r.randint(10000, 900000))), [("break",)], [], None),
            ]),
            ("return", var("out")),
        ]
        self.list_funcs.append(name)
        return [self.doc(name), ("func", name, ["xs", k], body)]

    def driver(self):
        name = "main_%d" % self.next_id()
        r = self.r
        body = [("let", "total", num(0), True)]
        if self.structs:
            sname, fields, numeric, ctor = r.choice(self.structs[-10:])
            body.append(("let", "a", ("call", ctor, [self.number() for _ in fields]), False))
            body.append(("let", "b", ("new", sname, [(f, self.number()) for f in fields]), False))
            for mname, arity in numeric:
                body.append(("aug", "total", "+", ("mcall", var("a"), mname, [self.number() for _ in range(arity)])))
            body.append(("print", self.interp([("field", var("a"), fields[0]), ("field", var("b"), fields[-1])])))
        if self.list_funcs:
            body.append(("let", "xs", ("array", [self.number() for _ in range(r.randint(4, 12))]), False))
            for f in r.sample(self.list_funcs[-20:], min(3, len(self.list_funcs))):
                body.append(("aug", "total", "+", ("call", f, [var("xs"), self.number()])))
        for f, arity in r.sample(self.num_funcs[-30:], min(4, len(self.num_funcs))):
            body.append(("aug", "total", "+", ("call", f, [self.arith(["total"], 1) for _ in range(arity)])))
        if self.enums:
            ename, variants, fname = r.choice(self.enums[-10:])
            body.append(("let", "state", ("tag", ename, r.choice(variants)), False))
            body.append(("aug", "total", "+", ("call", fname, [var("state"), var("total")])))
        if self.result_funcs:
            f = r.choice(self.result_funcs[-10:])
            body.append(("matchres", ("call", f, [var("total")]),
                         "value", [("aug", "total", "+", var("value"))],
                         "reason", [("print", self.interp([var("reason")]))]))
        body.append(("print", self.interp([var("total")])))
        body.append(("return", var("total")))
        self.drivers.append(name)
        return [self.doc(name), ("func", name, [], body)]

    def unit(self):
        kinds = [(self.numeric_function, 30), (self.list_function, 10), (self.struct_unit, 14),
                 (self.dict_function, 10), (self.enum_unit, 6), (self.try_function, 8),
                 (self.closure_function, 8), (self.driver, 6)]
        roll = self.r.uniform(0, sum(w for _, w in kinds))
        for fn, w in kinds:
            roll -= w
            if roll <= 0:
                return fn()
        return kinds[0][0]()


def generate(seed, size):
    """The three sources; the Zorv text grows to at most size bytes (the
    driver refuses sources above 1 MiB, so the default fills exactly that)."""
    g = Gen(seed)
    stmts = [("comment", "generated front-end benchmark program, seed %d" % seed), ("blank",)]
    stmts += g.numeric_function() + [("blank",)]
    z_len = len(render(stmts, "z").encode()) + len("# entry point\n")
    while True:
        drivers = len(g.drivers)
        chunk = g.unit() + [("blank",)]
        grown = z_len + len(render(chunk, "z").encode())
        calls = sum(len(d) + 3 for d in g.drivers)
        if grown + calls > size:
            del g.drivers[drivers:]
            break
        stmts += chunk
        z_len = grown
    calls = [("expr", ("call", d, [])) for d in g.drivers]
    stmts += [("comment", "entry point")] + calls
    return {lang: render(stmts, lang[0]) for lang in ("zorv", "lua", "py")}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("out_dir")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--size", type=int, default=1 << 20, help="most bytes of the Zorv source")
    args = ap.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    for ext, text in generate(args.seed, args.size).items():
        path = os.path.join(args.out_dir, "bench." + ext)
        with open(path, "w") as f:
            f.write(text)
        print("%s %d" % (path, len(text.encode())))


if __name__ == "__main__":
    main()
