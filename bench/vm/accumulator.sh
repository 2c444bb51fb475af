#!/usr/bin/env bash
# An accumulator handed through a call and stored back over itself
# (`acc = add(acc, x)` in a function, `add` pushing onto what it is handed),
# for an array, a dictionary and a struct's array field: callgrind
# instructions of `zorv run` at N, 2N and 4N items, and each count over the
# one before (about 2 when the pattern is linear, about 4 when each step
# copies the accumulator).
#
# Environment: ZORV (binary; default build/zorv), N (default 10000).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
zorv=${ZORV:-$repo/build/zorv}
n=${N:-10000}

source "$here/../lib.sh"
[[ -x "$zorv" ]] || die "no zorv binary at $zorv (build it, or set ZORV)"
command -v valgrind >/dev/null || die "valgrind is required"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

program() {
    cat <<ZORV
struct Bag { items }
func add(acc, x) { return push(acc, x) }
func put(d, x) {
    d["k\${x}"] = x
    return d
}
func fill(b, x) { return Bag { items: push(b.items, x) } }
func run(kind, n) {
    mut acc = []
    mut d = {}
    mut b = Bag { items: [] }
    mut i = 0
    while i < n {
        if kind == "array" { acc = add(acc, i) }
        if kind == "dict" { d = put(d, i) }
        if kind == "struct" { b = fill(b, i) }
        i += 1
    }
    return len(acc) + len(d) + len(b.items)
}
print(run("$1", $2))
ZORV
}

doubling_table array dict struct
