#!/usr/bin/env python3
"""Runs seeded random programs (programs.py) on the VM, the interpreter and
the JIT and fails when their stdout, stderr or status differ. A failing
seed is shrunk (statements and blocks dropped while the runtimes still
disagree) and printed with the differences.

    differential.py ZORV [--seed S] [--count N] [--jobs J] [--keep DIR]
                         [--no-shrink] [--jit-share [--min-share PERCENT]]

--jit-share runs each program under `run --jit` with DEBUG_JIT instead and
counts those that had a function, a loop or the script compiled; with
--min-share it fails when fewer than PERCENT of them did (status 77 where
there is no JIT).
"""
import argparse
import concurrent.futures
import copy
import difflib
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import programs  # noqa: E402

RUNTIMES = {
    "vm": ["run"],
    "interpreter": ["run", "--interpreter"],
    "jit": ["run", "--jit"],
}
TIMEOUT = 20
SHRINK_TIMEOUT = 5
JIT_NOTICE = "JIT opt-in requested; "
JIT_COMPILED = re.compile(r"^JIT: Successfully compiled (function|hot loop|top-level script)", re.M)
# Uncaught errors name the runtime that raised them (its code and
# subsystem); that is the one part of a diagnostic allowed to differ.
RUNTIME_TAGS = {
    "interpreter": re.compile(r"^\[ZORVRUN001\] \[runtime\] ", re.M),
    "vm": re.compile(r"^\[ZORVVM001\] \[vm\] ", re.M),
    "jit": re.compile(r"^\[ZORVVM001\] \[vm\] ", re.M),
}


# One run of the program in `folder`: stdout, stderr and the status (or
# "timeout": a hang is a disagreement like any other).
def run_one(zorv, folder, runtime, extra_env=None, timeout=TIMEOUT):
    env = dict(os.environ, NO_COLOR="1")
    env.pop("DEBUG_JIT", None)
    if extra_env:
        env.update(extra_env)
    try:
        done = subprocess.run([zorv, *RUNTIMES[runtime], "main.zorv"], cwd=folder, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        return done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace"), done.returncode
    except subprocess.TimeoutExpired:
        return "", f"(no end within {timeout} s)\n", "timeout"


# Takes out of stderr only what a runtime prints by design and the others
# do not.
def normalise(runtime, stderr):
    lines = stderr.split("\n")
    if runtime == "jit":
        lines = [line for line in lines if not line.startswith(JIT_NOTICE)]
    if runtime == "interpreter" and lines and lines[0] == "Type checking warnings:":
        # The checker's block runs up to its first empty line.
        end = lines.index("") if "" in lines else len(lines) - 1
        lines = lines[end + 1:]
    return RUNTIME_TAGS[runtime].sub("[RUNTIME] ", "\n".join(lines))


# What each runtime printed and how it ended, ready to compare.
def outcome(zorv, folder, runtimes, timeout=TIMEOUT):
    seen = {}
    for runtime in runtimes:
        out, err, status = run_one(zorv, folder, runtime, timeout=timeout)
        seen[runtime] = (out, normalise(runtime, err), status)
    return seen


# Each runtime against the VM, as unified diffs and status lines.
def differences(seen):
    base = seen["vm"]
    found = []
    for runtime, got in seen.items():
        if runtime == "vm":
            continue
        for index, stream in enumerate(("stdout", "stderr")):
            if got[index] != base[index]:
                diff = difflib.unified_diff(base[index].splitlines(), got[index].splitlines(),
                                            f"vm {stream}", f"{runtime} {stream}", lineterm="", n=1)
                found.append("\n".join(diff))
        if got[2] != base[2]:
            found.append(f"status: vm {base[2]}, {runtime} {got[2]}")
    return found


# Compiled code exists only on x86-64 hosts.
def runtimes_here():
    names = ["vm", "interpreter"]
    if platform.machine() in ("x86_64", "AMD64"):
        names.append("jit")
    return names


# Failures that dropping a statement can bring in (a name used but no
# longer declared) rather than the disagreement being shrunk.
NEW_FAILURES = ("Undefined variable", "Undefined function", "[ZORVPARSE", "[ZORVLEX", "ZORVVM001] [compiler]",
                "not defined", "Unknown", "no export", "Field not found", "expects", "Cannot call")


def failure_lines(out, err):
    return {line for line in (out + err).splitlines() if any(mark in line for mark in NEW_FAILURES)}


def introduced_failure(original, seen):
    for runtime, (out, err, status) in seen.items():
        if status == "timeout" and original[runtime][2] != "timeout":
            return True
        if failure_lines(out, err) - failure_lines(*original[runtime][:2]):
            return True
    return False


class Shrinker:
    """Drops runs of statements, halves first and then single ones, from
    each list of statements (the file's, then each block's), while the
    runtimes still disagree and no new failure comes in. Declarations go
    only in a last round, once the rest is as small as it gets."""

    def __init__(self, zorv, folder, runtimes, original):
        # Only the runtimes that disagreed are run again.
        self.runtimes = [r for r in runtimes if r == "vm" or original[r] != original["vm"]]
        self.original = {r: original[r] for r in self.runtimes}
        self.zorv = zorv
        self.folder = folder

    def still_fails(self, program):
        programs.write(program, self.folder)
        # A candidate that stops ending (a loop lost its step) is refused
        # sooner than a whole run.
        seen = outcome(self.zorv, self.folder, self.runtimes, timeout=SHRINK_TIMEOUT)
        return bool(differences(seen)) and not introduced_failure(self.original, seen)

    def droppable(self, node, with_decls):
        return node.keep is False or (with_decls and node.keep == "declaration")

    def shrink_list(self, program, nodes, with_decls):
        size = max(1, len(nodes) // 2)
        while size >= 1:
            start = len(nodes) - size
            while start >= 0:
                run = nodes[start:start + size]
                if all(self.droppable(n, with_decls) for n in run):
                    nodes[start:start + size] = []
                    if self.still_fails(program):
                        start = min(start, len(nodes)) - size
                        continue
                    nodes[start:start] = run
                start -= 1 if size == 1 else size
            size //= 2
        for node in nodes:
            for body in node.bodies:
                self.shrink_list(program, body, with_decls)

    def shrink(self, program):
        program = copy.deepcopy(program)
        for with_decls in (False, True):
            for name in program:
                self.shrink_list(program, program[name], with_decls)
        programs.write(program, self.folder)
        return program, outcome(self.zorv, self.folder, self.runtimes)


# The report of one seed, or None when the runtimes agree (its folder is
# then removed).
def check_seed(zorv, seed, work, runtimes, want_shrink):
    folder = os.path.join(work, f"seed_{seed}")
    program = programs.generate(seed)
    programs.write(program, folder)
    seen = outcome(zorv, folder, runtimes)
    found = differences(seen)
    if not found:
        shutil.rmtree(folder, ignore_errors=True)
        return None
    if want_shrink:
        program, seen = Shrinker(zorv, folder, runtimes, seen).shrink(program)
        found = differences(seen) or found
    report = [f"seed {seed}: the runtimes disagree (program kept in {folder})"]
    for name, nodes in program.items():
        report.append(f"--- {name}")
        report.append(programs.render_text(nodes).rstrip("\n"))
    report.append("--- differences")
    report.extend(found)
    return "\n".join(report)


# Whether the JIT's trace shows it compiled any of the program.
def jit_compiled(zorv, seed, work):
    folder = os.path.join(work, f"jit_{seed}")
    programs.write(programs.generate(seed), folder)
    _, err, _ = run_one(zorv, folder, "jit", {"DEBUG_JIT": "1"})
    shutil.rmtree(folder, ignore_errors=True)
    return bool(JIT_COMPILED.search(err))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("zorv")
    parser.add_argument("--seed", type=int, default=1, help="first seed")
    parser.add_argument("--count", type=int, default=300, help="number of programs")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--keep", help="folder for the programs (default: a scratch folder)")
    parser.add_argument("--no-shrink", action="store_true")
    parser.add_argument("--jit-share", action="store_true")
    parser.add_argument("--min-share", type=float, default=0.0)
    opts = parser.parse_args()
    zorv = os.path.abspath(opts.zorv)
    runtimes = runtimes_here()
    if opts.jit_share and "jit" not in runtimes:
        return 77
    work = opts.keep or tempfile.mkdtemp(prefix="zorv-differential-")
    os.makedirs(work, exist_ok=True)
    seeds = range(opts.seed, opts.seed + opts.count)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
        if opts.jit_share:
            compiled = sum(pool.map(lambda s: jit_compiled(zorv, s, work), seeds))
            print(f"JIT compiled code in {compiled} of {opts.count} programs")
            if not opts.keep:
                shutil.rmtree(work, ignore_errors=True)
            return 1 if compiled * 100 < opts.min_share * opts.count else 0
        for report in pool.map(lambda s: check_seed(zorv, s, work, runtimes, not opts.no_shrink), seeds):
            if report:
                failed += 1
                print(report, flush=True)
    if failed:
        print(f"{failed} of {opts.count} programs disagree (seeds {opts.seed}..{opts.seed + opts.count - 1})")
        return 1
    if not opts.keep:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{opts.count} programs agree on {', '.join(runtimes)} (seeds {opts.seed}..{opts.seed + opts.count - 1})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
