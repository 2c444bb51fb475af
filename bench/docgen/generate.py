#!/usr/bin/env python3
"""Writes a Zorv project tree for the docgen benchmark: FILES files of about
SIZE bytes each, spread over nested folders, with documented and bare
structs, methods, enums, functions and constants, some of them calling
each other so the gap analysis finds call sites.

    generate.py OUT_DIR [--files N] [--size BYTES] [--seed N]
"""
import argparse
import os
import random


def declaration(rng, n):
    kind = rng.randrange(5)
    doc = rng.random() < 0.6
    lines = []
    if doc:
        lines += [f"/// Item {n} of the generated project.", "///", "/// ```zorv", f"/// use_{n}()", "/// ```"]
    lead = "export " if rng.random() < 0.5 else ""
    if kind == 0:
        lines.append(f"{lead}struct Shape{n} {{")
        lines += [f"    field{i}," for i in range(rng.randrange(1, 5))]
        for m in range(rng.randrange(1, 4)):
            lines += [f"    func method{m}(self, a, b) {{", f"        return helper{n}(a) + b", "    }"]
        lines.append("}")
    elif kind == 1:
        lines.append(f"{lead}enum Color{n} {{")
        lines += [f"    Variant{i}," for i in range(rng.randrange(2, 7))]
        lines.append("}")
    elif kind == 2:
        lines.append(f"{lead}func helper{n}(x) {{")
        lines += [f"    let v{i} = x + {i}" for i in range(rng.randrange(2, 8))]
        lines += [f"    return helper{max(n - 1, 0)}(x)", "}"]
    elif kind == 3:
        lines.append(f"{lead}const LIMIT_{n} = {rng.randrange(1000)}")
    else:
        lines += [f"{lead}async func fetch{n}(url, options) {{", "    print(url)", "}"]
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--size", type=int, default=10000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    n = 0
    for f in range(args.files):
        folder = os.path.join(args.out, f"pkg{f % 20}", f"mod{f % 7}")
        os.makedirs(folder, exist_ok=True)
        out = []
        size = 0
        while size < args.size:
            lines = declaration(rng, n)
            n += 1
            out += lines + [""]
            size += sum(len(line) + 1 for line in lines) + 1
        with open(os.path.join(folder, f"file{f}.zorv"), "w") as handle:
            handle.write("\n".join(out))


if __name__ == "__main__":
    main()
