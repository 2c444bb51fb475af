"""Runs the README's Zorv snippets on both runtimes and compares their output.

    readme_snippets.py ZORV README.md

A ```zorv block followed by an ```output block is a snippet: it runs with
`zorv run` and with `zorv run --interpreter`, and each run's stdout must be
the output block exactly, with status 0. Words after `zorv` in the opening
line tune a block:

    file=NAME.zorv   the block is saved under that name in the scratch folder
                     every snippet runs in, so later snippets can import it;
                     without an output block after it, it is only saved and
                     must pass `zorv check` (`zorv test-run` for a name
                     ending in _test.zorv)
    flags="..."      run options put before the file (capability flags)

Any other ```zorv block is an error: every piece of Zorv in the README runs.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

ZORV, README = os.path.abspath(sys.argv[1]), sys.argv[2]
NAME = os.path.basename(README)
FENCE = re.compile(r"^```(\S*)(.*)$")


def blocks(text):
    """Fenced blocks in order: (line number, language, options, body)."""
    lines = text.split("\n")
    found, i = [], 0
    while i < len(lines):
        match = FENCE.match(lines[i])
        if not match or not match.group(1):
            i += 1
            continue
        start, lang, rest = i + 1, match.group(1), match.group(2)
        body = []
        i += 1
        while i < len(lines) and lines[i] != "```":
            body.append(lines[i])
            i += 1
        found.append((start, lang, rest, "\n".join(body) + "\n" if body else ""))
        i += 1
    return found


def options(start, rest):
    opts = {}
    for word in shlex.split(rest):
        key, sep, value = word.partition("=")
        if not sep or key not in ("file", "flags"):
            raise SystemExit(f"{NAME}:{start}: unknown snippet option {word!r}")
        opts[key] = value
    return opts


def run(scratch, name, flags, interpreter):
    args = [ZORV, "run"] + (["--interpreter"] if interpreter else []) + flags + [name]
    env = {**os.environ, "NO_COLOR": "1"}
    done = subprocess.run(args, cwd=scratch, capture_output=True, text=True, env=env, timeout=60)
    return done.returncode, done.stdout, done.stderr


def main():
    with open(README, encoding="utf-8") as f:
        found = blocks(f.read())
    failures, count = [], 0
    with tempfile.TemporaryDirectory() as scratch:
        count = check_all(found, scratch, failures)
    if count == 0:
        failures.append(f"{NAME} holds no snippet")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{count} snippets, {len(failures)} failures")
    return 1 if failures else 0


def check_all(found, scratch, failures):
    """Saves and runs every zorv block; returns how many snippets ran."""
    count = 0
    for index, (start, lang, rest, body) in enumerate(found):
        if lang != "zorv":
            continue
        opts = options(start, rest)
        following = found[index + 1] if index + 1 < len(found) else None
        expected = following[3] if following and following[1] == "output" else None
        name = opts.get("file", f"snippet_{start}.zorv")
        with open(os.path.join(scratch, name), "w", encoding="utf-8") as out:
            out.write(body)
        if expected is None:
            if "file" not in opts:
                failures.append(f"{NAME}:{start}: zorv block without an output block after it")
                continue
            # A file that is only saved must still be valid Zorv, and a test
            # file's tests must pass.
            tool = ["test-run", name] if name.endswith("_test.zorv") else ["check", "-q", name]
            done = subprocess.run([ZORV] + tool, cwd=scratch, capture_output=True, text=True, timeout=60,
                                  env={**os.environ, "NO_COLOR": "1"})
            if done.returncode != 0:
                failures.append(f"{NAME}:{start}: zorv {tool[0]} failed\n{done.stdout}{done.stderr}")
            continue
        count += 1
        flags = shlex.split(opts.get("flags", ""))
        for interpreter in (False, True):
            label = f"{NAME}:{start} ({'interpreter' if interpreter else 'vm'})"
            status, stdout, stderr = run(scratch, name, flags, interpreter)
            if status != 0 or stdout != expected:
                failures.append(f"{label}: status {status}\n--- expected\n{expected}--- got\n{stdout}"
                                f"--- stderr\n{stderr}")
    return count


if __name__ == "__main__":
    sys.exit(main())
