#!/usr/bin/env bash
# html_tokens on a generated 8 MiB document (paragraphs, links, lists,
# references) beside CPython's html.parser collecting the same records,
# start-up and the file read included on both sides.
#
# Environment: ZORV (binary; default build/zorv), ZORV_FLAGS (run flags),
# RUNS (timed runs, default 3).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}
read -r -a zorv_flags <<<"${ZORV_FLAGS:-}"

source "$here/../lib.sh"
require_python

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" - "$work/page.html" <<'PY'
import random, sys
random.seed(1)
words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor".split()
shapes = ['<p class="para">%s</p>\n', '<a href="/x?a=1&amp;b=2">%s</a> ', '<li><span>%s</span></li>\n',
          '<div id="d%d">%%s &copy; 2024</div>\n']
parts, size = [], 0
while size < 8388608 - 200:
    shape = random.choice(shapes)
    if "%d" in shape:
        shape = shape % random.randint(0, 999)
    part = shape % " ".join(random.choice(words) for _ in range(random.randint(3, 15)))
    parts.append(part)
    size += len(part)
with open(sys.argv[1], "w") as f:
    f.write("".join(parts))
PY
cd "$work"

printf '%-12s %10s %10s %9s\n' benchmark "zorv ms" "python ms" zorv/py
z=$(best_ms "$work/z" "$zorv" run "${zorv_flags[@]}" "$here/html_tokens.zorv")
p=$(best_ms "$work/p" "$python" "$here/html_tokens.py")
if ! cmp -s "$work/z" "$work/p"; then
    echo "zorv printed '$(tr '\n' ' ' <"$work/z")', python '$(tr '\n' ' ' <"$work/p")'" >&2
fi
printf '%-12s %10s %10s %9s\n' html_tokens "$z" "$p" "$(ratio "$z" "$p")"
