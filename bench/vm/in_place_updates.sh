#!/usr/bin/env bash
# Collections updated where a variable holds them, in a function: a drain
# by `let [rest, x] = pop(q)` then `q = rest`, an array element and a
# dictionary entry grown by `a[i] = push(a[i], x)`, and a struct's field
# grown through a call that returns a new struct (`b = fill(b, x)`, `fill`
# returning `Bag { items: push(b.items, x) }`) or a changed copy
# (`mut c = b; c.items = push(c.items, x); return c`): callgrind
# instructions of `zorv run` at N, 2N and 4N items, and each count over the
# one before (about 2 when the update is linear, about 4 when each step
# copies the collection).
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
func fill(b, x) { return Bag { items: push(b.items, x) } }
func add_to(b, x) {
    mut c = b
    c.items = push(c.items, x)
    return c
}
func drain(n) {
    mut q = range(n)
    mut total = 0
    while len(q) > 0 {
        let [rest, x] = pop(q)
        q = rest
        total += x
    }
    return total
}
func element(n) {
    mut a = [[], []]
    for i in range(n) { a[1] = push(a[1], i) }
    return len(a[1])
}
func entry(n) {
    mut d = {"k": []}
    for i in range(n) { d["k"] = push(d["k"], i) }
    return len(d["k"])
}
func field(n) {
    mut b = Bag { items: [] }
    for i in range(n) { b = fill(b, i) }
    return len(b.items)
}
func copy(n) {
    mut b = Bag { items: [] }
    for i in range(n) { b = add_to(b, i) }
    return len(b.items)
}
print($1($2))
ZORV
}

doubling_table drain element entry field copy
