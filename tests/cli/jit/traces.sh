#!/usr/bin/env bash
# `run --jit` end to end: the results of the issue's examples, each tier's
# trace lines under DEBUG_JIT / DEBUG_JIT_LOOP, the switches that turn
# tiers off, and no page writable and executable at once.
#
#   traces.sh ZORV_BINARY
set -uo pipefail
zorv=$1
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
if [[ $(uname -m) != x86_64 ]]; then exit 77; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# run NAME ENV... -- ARGS...: stdout to $work/NAME.out, stderr to .err.
run() {
    local name=$1
    shift
    local envs=(NO_COLOR=1)
    while [[ $1 != -- ]]; do envs+=("$1"); shift; done
    shift
    env "${envs[@]}" "$zorv" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null
    echo $? >"$work/$name.status"
}
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
expect_out() {
    [[ $(cat "$work/$1.out") == "$2" ]] || fail "$1: stdout '$(cat "$work/$1.out")', expected '$2'"
    [[ $(cat "$work/$1.status") == 0 ]] || fail "$1: status $(cat "$work/$1.status")"
}
has_line() { grep -qF -- "$2" "$work/$1.err" || fail "$1: no stderr line with '$2'"; }
lacks_line() { ! grep -qF -- "$2" "$work/$1.err" || fail "$1: unexpected stderr line with '$2'"; }

fib=$repo/examples/benchmarks/fib.zorv
run fib -- run --jit "$fib"
expect_out fib 832040
[[ $(wc -l <"$work/fib.err") == 1 ]] || fail "fib: stderr is not one line"
[[ $(cat "$work/fib.err") == "JIT opt-in requested; unsupported bytecode regions will use the VM (unsupported opcode in chunk '"* ]] ||
    fail "fib: stderr '$(cat "$work/fib.err")'"

fib_lines=("JIT: Function 'fib' hit threshold (100 calls), attempting compilation..."
    "JIT: Successfully compiled function 'fib'" "JIT: Found self-recursive call at PC"
    "JIT: Compiled 'fib' with direct-arg optimization for recursion")
run fib_debug DEBUG_JIT=1 -- run --jit "$fib"
expect_out fib_debug 832040
for line in "${fib_lines[@]}"; do has_line fib_debug "$line"; done
run fib_off DEBUG_JIT=1 DISABLE_FUNCTION_JIT=1 -- run --jit "$fib"
expect_out fib_off 832040
for line in "${fib_lines[@]}"; do lacks_line fib_off "$line"; done
run fib_disabled DEBUG_JIT=1 DISABLE_JIT= -- run --jit "$fib"
expect_out fib_disabled 832040
[[ ! -s $work/fib_disabled.err ]] || fail "fib_disabled: stderr '$(cat "$work/fib_disabled.err")'"

# A function with a loop compiles at its first call; the trace still
# names the call threshold.
cat >"$work/sum.zorv" <<'ZORV'
func sum(n) {
    mut s = 0
    mut i = 0
    while i < n {
        s = s + i
        i = i + 1
    }
    return s
}
print(sum(1000))
ZORV
run sum DEBUG_JIT=1 -- run --jit "$work/sum.zorv"
expect_out sum 499500
has_line sum "JIT: Function 'sum' hit threshold (100 calls), attempting compilation..."
has_line sum "JIT: Successfully compiled function 'sum'"
has_line sum "JIT: PC 0 OK, stack depth now: 1"
has_line sum "JIT: Block at PC 10 has 0 params, stack restored"

# The function tier refuses MakeArray: the loop tier takes the loop.
sed 's/    mut s = 0/    let tag = [1]\n    mut s = 0/' "$work/sum.zorv" >"$work/tagged.zorv"
run tagged DEBUG_JIT_LOOP=1 -- run --jit "$work/tagged.zorv"
expect_out tagged 499500
has_line tagged "JIT: Compiled loop ("
has_line tagged "JIT: Executing compiled loop ("

cat >"$work/int_dict.zorv" <<'ZORV'
func fill(n) {
    let tag = [1]
    mut d = {}
    mut i = 0
    while i < n {
        d[i] = i + 7
        i = i + 1
    }
    return d[999]
}
print(fill(1000))
ZORV
run int_dict DEBUG_JIT_LOOP=1 -- run --jit "$work/int_dict.zorv"
expect_out int_dict 1006
has_line int_dict "JIT: Executing compiled loop ("
run int_dict_generic DEBUG_JIT_LOOP=1 DISABLE_INT_DICT_LOOP_JIT=1 -- run --jit "$work/int_dict.zorv"
expect_out int_dict_generic 1006
has_line int_dict_generic "JIT: Executing compiled loop ("

# A function without a loop compiles at its 100th call and only then.
cat >"$work/threshold.zorv" <<'ZORV'
func add1(x) { return x + 1 }
mut i = 0
mut s = 0
while i < 250 {
    s = add1(s)
    i = i + 1
}
print(s)
ZORV
run threshold DEBUG_JIT=1 -- run --jit "$work/threshold.zorv"
expect_out threshold 250
[[ $(grep -cF "JIT: Function 'add1' hit threshold (100 calls)" "$work/threshold.err") == 1 ]] ||
    fail "threshold: the threshold line is not there once"

# A loop that mostly calls out stays in the VM however much code follows
# it, when its callee calls out in turn (a callee compiled throughout costs
# the loop less; `at` copies the array, so it is no leaf).
cat >"$work/calls_out.zorv" <<'ZORV'
mut v = [1, 2, 3, 4, 5, 6]
func at(i) { let w = v  return w[i] }
func swap(i, j) {
    let t = at(i)
    v[i] = at(j)
    v[j] = t
}
func main() {
    mut i = 0
    while i < 300 {
        swap(i % 6, (i + 1) % 6)
        i = i + 1
    }
    let a = v[0] * 3 - v[1] % 5 + v[2] * 2 - v[3] / 3 + v[4] % 7 - v[5] * 11
    let b = a * 3 - a % 5 + a * 2 - a / 3 + a % 7 - a * 11 + a % 13 - a * 17
    print(v, a, b)
}
main()
ZORV
run calls_out DEBUG_JIT=1 -- run --jit "$work/calls_out.zorv"
expect_out calls_out "[1, 2, 3, 4, 5, 6] -55 1274"
has_line calls_out "JIT: Leaving 'main' to the VM: no loop or only calls to run"
sed -e '/^func at/d' -e 's/at(\([ij]\))/v[\1]/' "$work/calls_out.zorv" >"$work/calls_compiled.zorv"
run calls_compiled DEBUG_JIT=1 -- run --jit "$work/calls_compiled.zorv"
expect_out calls_compiled "[1, 2, 3, 4, 5, 6] -55 1274"
has_line calls_compiled "JIT: Retrying current call to 'main' with native code"
has_line calls_compiled "JIT: Keeping 'swap' for compiled callers"

# Method calls through a struct field or on a fresh struct reach the
# function tier; an inner loop entered anew every few rounds stays in the
# VM while the loop around it compiles.
cat >"$work/nested.zorv" <<'ZORV'
struct Acc {
    n
    func total(self, k) {
        mut s = 0
        mut i = 0
        while i < k {
            s = s + i
            i = i + 1
        }
        return s
    }
}
struct Box { acc }
func fresh() { return Acc { n: 1 } }
func run() {
    let b = Box { acc: Acc { n: 2 } }
    return b.acc.total(100) + fresh().total(10)
}
func grid(rows) {
    let tag = [1]
    mut sum = 0
    mut row = 0
    mut col = 0
    while row < rows {
        col = 0
        while col < 3 {
            sum = sum + row * col
            col = col + 1
        }
        row = row + 1
    }
    return sum
}
print(run(), grid(200))
ZORV
run nested DEBUG_JIT=1 -- run --jit "$work/nested.zorv"
expect_out nested "4995 59700"
has_line nested "JIT: Successfully compiled function 'Acc.total'"
has_line nested "JIT: Loop at offset 21 goes round only a few times per entry, using interpreter"
has_line nested "JIT: Successfully compiled hot loop starting at offset 13"
lacks_line nested "JIT: Successfully compiled hot loop starting at offset 21"

# Compiled code runs from pages that are never writable and executable.
cat >"$work/maps.zorv" <<'ZORV'
func fib(n) {
    if n < 2 { return n }
    return fib(n - 1) + fib(n - 2)
}
func spin(n) {
    mut i = 0
    mut s = 0
    while i < n {
        s = s + i
        i = i + 1
    }
    return s
}
print(fib(20), spin(500))
let lines = split(read_file("/proc/self/maps"), "\n")
mut both = 0
for line in lines {
    let perms = split(line, " ")
    if len(perms) > 1 && contains(perms[1], "w") && contains(perms[1], "x") { both = both + 1 }
}
print(both)
ZORV
run maps DEBUG_JIT=1 -- run --jit --allow-fs-read "$work/maps.zorv"
expect_out maps $'6765 124750\n0'
has_line maps "JIT: Successfully compiled function 'fib'"

# A switch the run itself sets is seen from then on (the closure keeps
# the outer loop in the VM, which enters the inner one each time round).
cat >"$work/switched.zorv" <<'ZORV'
mut k = 0
mut total = 0
while k < 300 {
    let keep = func() { return k }
    if k == 150 { env_set("DEBUG_JIT_LOOP", "1") }
    mut i = 0
    while i < 200 {
        total = total + i
        i = i + 1
    }
    k = k + 1
}
print(total)
ZORV
run switched -- run --jit --allow-env-write "$work/switched.zorv"
expect_out switched 5970000
[[ $(grep -c "JIT: Executing compiled loop" "$work/switched.err") == 150 ]] ||
    fail "switched: $(grep -c "JIT: Executing compiled loop" "$work/switched.err") loop entries traced, expected 150"

# A function that leaves on every path before its loop (at `let ys = xs`,
# a copy into a slot it holds as a word) is tried once, at its first
# call, not again at its 100th; its loop still compiles as a region of
# its own.
cat >"$work/leaves_first.zorv" <<'ZORV'
func arr_of(n) {
    mut out = []
    mut i = 0
    while i < n {
        out = push(out, i)
        i += 1
    }
    return out
}
func tally(xs, n) {
    let ys = xs
    mut s = 0
    mut i = 0
    while i < n {
        s = s + xs[i % 3] + i
        i += 1
    }
    return s
}
let xs = arr_of(3)
mut total = 0
mut k = 0
while k < 150 {
    total = total + tally(xs, 40)
    k += 1
}
print(total)
ZORV
run leaves_first DEBUG_JIT=1 -- run --jit "$work/leaves_first.zorv"
expect_out leaves_first 122850
[[ $(grep -c "JIT: Function 'tally' hit threshold" "$work/leaves_first.err") == 1 ]] ||
    fail "leaves_first: $(grep -c "JIT: Function 'tally' hit threshold" "$work/leaves_first.err") attempts at 'tally', expected 1"
has_line leaves_first "JIT: Failed to compile function 'tally': the code leaves on every path before it goes round a loop"
has_line leaves_first "JIT: Successfully compiled hot loop starting at offset 9"

# A call before a function's loops that takes and gives back an array is
# made from compiled code, so the function compiles whole; a callee that
# fails there fails as on the VM.
cat >"$work/call_first.zorv" <<'ZORV'
func pass_on(n, d) {
    if n < 0 { throw("negative") }
    return d
}
func walk(n, data_in) {
    mut data = data_in
    data = pass_on(n, data)
    mut k = 0
    mut s = 0
    while k < 10 {
        s += data[0]
        data[1] = k
        k += 1
    }
    return data
}
mut x = [1, 2]
mut r = 0
while r < 300 {
    x = walk(5, x)
    r += 1
}
print(x)
print(walk(-1, x))
ZORV
run call_first DEBUG_JIT=1 -- run --jit "$work/call_first.zorv"
has_line call_first "JIT: Successfully compiled function 'walk'"
run call_first_vm -- run "$work/call_first.zorv"
run call_first_jit -- run --jit "$work/call_first.zorv"
[[ $(cat "$work/call_first_vm.out") == "$(cat "$work/call_first_jit.out")" ]] || fail "call_first: output differs from the VM's"
[[ $(tail -n +2 "$work/call_first_jit.err") == "$(cat "$work/call_first_vm.err")" ]] || fail "call_first: error differs from the VM's"
[[ $(cat "$work/call_first_jit.status") == "$(cat "$work/call_first_vm.status")" ]] || fail "call_first: status differs"

# A function's loop calls a function that loops itself and takes its
# result into a slot (the array it builds) from compiled code: the loop
# never compiles again on its own, and the callee's error is the VM's.
cat >"$work/looping_callee.zorv" <<'ZORV'
func scaled(xs, f) {
    mut out = []
    mut i = 0
    while i < len(xs) {
        out = push(out, xs[i] * f)
        i += 1
    }
    if f > 3.0 { throw("scaled too far: ${f}") }
    return out
}
func grow(rounds, limit) {
    mut g = []
    mut r = 0
    while r < rounds {
        g = []
        mut i = 0
        while i < 300 {
            g = push(g, to_float(i))
            i += 1
        }
        g = scaled(g, 1.0 + to_float(r) / limit)
        r += 1
    }
    return g[299]
}
print(grow(4, 2.0))
print(grow(6, 2.0))
ZORV
run looping_callee DEBUG_JIT=1 -- run --jit "$work/looping_callee.zorv"
lacks_line looping_callee "JIT: Successfully compiled hot loop"
run looping_callee_vm -- run "$work/looping_callee.zorv"
run looping_callee_jit -- run --jit "$work/looping_callee.zorv"
[[ $(cat "$work/looping_callee_jit.out") == "$(cat "$work/looping_callee_vm.out")" && -s $work/looping_callee_vm.out ]] ||
    fail "looping_callee: output differs from the VM's"
[[ $(tail -n +2 "$work/looping_callee_jit.err") == "$(cat "$work/looping_callee_vm.err")" ]] ||
    fail "looping_callee: error differs from the VM's"
[[ $(cat "$work/looping_callee_jit.status") == 4 && $(cat "$work/looping_callee_vm.status") == 4 ]] ||
    fail "looping_callee: status $(cat "$work/looping_callee_jit.status")"

# Functions compiled at their first call run to their end there: one whose
# loop walks `range(n)` (the builtin's array goes into the loop's slot), one
# reading elements of an array it filled with Bools (guessed Bools), and
# one pushing a parameter that is a Float at one call and an Int at the next.
cat >"$work/first_call_runs.zorv" <<'ZORV'
func filled(n, v) {
    mut out = []
    mut i = 0
    while i < n {
        out = push(out, v)
        i += 1
    }
    return out
}
func grid(n) {
    mut total = 0
    for i in range(n) {
        for j in range(n) { total = total + (i * j) % 11 }
    }
    return total
}
func sieve(n) {
    mut flags = []
    mut i = 0
    while i <= n {
        flags = push(flags, true)
        i += 1
    }
    mut count = 0
    mut p = 2
    while p <= n {
        if flags[p] {
            count += 1
            mut m = p * p
            while m <= n {
                flags[m] = false
                m += p
            }
        }
        p += 1
    }
    return count
}
print(grid(300), sieve(20000), len(filled(300, 0.5)), filled(300, 2)[0])
ZORV
run first_call_runs DEBUG_JIT=1 -- run --jit "$work/first_call_runs.zorv"
expect_out first_call_runs "406899 2262 300 2"
lacks_line first_call_runs "JIT: Successfully compiled hot loop"
[[ $(grep -c "JIT: Successfully compiled function" "$work/first_call_runs.err") == 3 ]] ||
    fail "first_call_runs: a function compiled again"

# A top-level loop leaves where an inline read of a global misses; the
# exit learns what the read found (an element turned Int, a bound turned
# Float), so the loop compiles once more for it, with the VM's results.
cat >"$work/miss_element.zorv" <<'ZORV'
mut xs = [1.5, 2.5, 3.5, 4.5, 0.0]
let count = 4
mut step = 0
while step < 3000 {
    mut k = 0
    mut sum = 0.0
    while k < count {
        sum = sum + xs[k]
        k += 1
    }
    xs[4] = xs[4] + sum
    if step == 1000 { xs[1] = 7 }
    step += 1
}
print(xs)
ZORV
cat >"$work/miss_word.zorv" <<'ZORV'
let xs = [1.5, 2.5, 3.5, 4.5]
mut limit = 4
mut step = 0
while step < 3000 {
    mut k = 0
    mut sum = 0.0
    while k < limit {
        sum = sum + xs[k]
        k += 1
    }
    if step == 2000 { limit = 2.5 }
    if step == 2999 { print(sum) }
    step += 1
}
ZORV
# Negative keys miss the inline reads and writes every trip, where their
# helpers would go on: the loop compiles once more with the helpers' calls.
cat >"$work/miss_negative.zorv" <<'ZORV'
mut xs = [1.5, 2.5, 3.5, 4.5, 0.0]
mut step = 0
while step < 3000 {
    mut k = -5
    mut sum = 0.0
    while k < -1 {
        sum = sum + xs[k]
        k += 1
    }
    xs[-1] = sum + step
    step += 1
}
print(xs)
ZORV
for miss in miss_element miss_word miss_negative; do
    run "$miss" DEBUG_JIT=1 -- run --jit "$work/$miss.zorv"
    run "${miss}_vm" -- run "$work/$miss.zorv"
    [[ $(cat "$work/$miss.out") == "$(cat "$work/${miss}_vm.out")" && -s $work/$miss.out ]] ||
        fail "$miss: output '$(cat "$work/$miss.out")' differs from the VM's"
    [[ $(grep -cF "JIT: Successfully compiled hot loop starting at offset" "$work/$miss.err") == 2 ]] ||
        fail "$miss: the loop did not compile again after the miss"
done

# A function whose read of a global element by a negative key misses
# leaves there once, then compiles once more with the read's helper and
# runs to its end from then on.
cat >"$work/function_miss.zorv" <<'ZORV'
mut table = [1.5, 2.5, 3.5, 4.5]
func back_sum(n) {
    mut total = 0.0
    mut k = -4
    while k < 0 {
        total = total + table[k] * n
        k += 1
    }
    return total
}
mut round = 0
mut sum = 0.0
while round < 300 {
    sum = sum + back_sum(round)
    round += 1
}
print(sum)
ZORV
run function_miss DEBUG_JIT=1 -- run --jit "$work/function_miss.zorv"
expect_out function_miss 538200
[[ $(grep -c "JIT: Successfully compiled function 'back_sum'" "$work/function_miss.err") == 2 ]] ||
    fail "function_miss: back_sum did not compile again with the read's helper"
lacks_line function_miss "JIT: Successfully compiled hot loop"

# A loop of a call with few trips left when it turns hot stays in the VM
# for that call; a second call that runs it again compiles it. (The call
# `base()[0]` keeps `sum_to` as a whole out of the JIT.)
cat >"$work/put_off.zorv" <<'ZORV'
func base() { return [0] }
func sum_to(n) {
    mut total = base()[0]
    mut i = 0
    while i < n {
        total = total + i
        i += 1
    }
    return total
}
print(sum_to(300))
print(sum_to(300), sum_to(5))
ZORV
run put_off DEBUG_JIT=1 -- run --jit "$work/put_off.zorv"
expect_out put_off $'44850\n44850 10'
has_line put_off "ends within a few trips, using interpreter"
[[ $(grep -c "JIT: Successfully compiled hot loop" "$work/put_off.err") == 1 ]] ||
    fail "put_off: $(grep -c "JIT: Successfully compiled hot loop" "$work/put_off.err") loops compiled, expected 1"

# A walk of the top level over an array with few items left when it turns
# hot stays in the VM; a long one compiles. Of nested walks, the outer one
# turns hot at its last trip and stays, and the inner one compiles once
# (as does the first counted loop; the one building the rows ends at its
# 100th trip).
cat >"$work/walk_ends.zorv" <<'ZORV'
mut items = []
mut i = 0
while i < 20000 {
    items = push(items, i % 7)
    i += 1
}
mut few = 0
for v in slice(items, 0, 1000) { few += v }
mut all = 0
for v in items { all += v }
mut rows = []
i = 0
while i < 100 {
    rows = push(rows, slice(items, i, i + 100))
    i += 1
}
mut grid = 0
for row in rows {
    for v in row { grid += v }
}
print(few, all, grid)
ZORV
run walk_ends DEBUG_JIT=1 -- run --jit "$work/walk_ends.zorv"
expect_out walk_ends "2997 59997 29992"
[[ $(grep -c "ends within a few trips, using interpreter" "$work/walk_ends.err") == 3 ]] ||
    fail "walk_ends: $(grep -c "ends within a few trips" "$work/walk_ends.err") loops left to the VM, expected 3"
[[ $(grep -c "JIT: Successfully compiled hot loop" "$work/walk_ends.err") == 3 ]] ||
    fail "walk_ends: $(grep -c "JIT: Successfully compiled hot loop" "$work/walk_ends.err") loops compiled, expected 3"

# Two calls of one function in a loop share the kind their result learned:
# once the first site learned that `score` returns a Float, the second is
# compiled for it too, and the loop is compiled twice, not three times.
cat >"$work/shared_kinds.zorv" <<'ZORV'
let weights = [0.5, 1.5, 2.5, 3.5]
mut visits = [1, 2, 3, 4]
func score(k) {
    let w = weights[k % 4]
    visits[k % 4] = visits[k % 4] + 1
    return w * to_float(visits[k % 4]) + sqrt(to_float(k))
}
func best(n) {
    mut top = -1.0
    mut at = 0
    mut k = 0
    while k < n {
        if score(k) > top {
            top = score(k)
            at = k
        }
        k += 1
    }
    return at
}
mut r = 0
mut t = 0
while t < 300 {
    r = r + best(40)
    t += 1
}
print(r)
ZORV
run shared_kinds DEBUG_JIT=1 -- run --jit "$work/shared_kinds.zorv"
expect_out shared_kinds 11700
compiled=$(grep -c "JIT: Successfully compiled hot loop starting at offset 9 " "$work/shared_kinds.err")
[[ $compiled == 2 ]] || fail "shared_kinds: $compiled compilations of the loop, expected 2"

# A call of a function whose every path returns a Bool is compiled for a
# Bool from the first: `tally` compiles once, and its loop never again as a
# region of its own.
cat >"$work/bool_calls.zorv" <<'ZORV'
struct Task { held: Bool, waiting: Bool }
let tasks = [Task { held: true, waiting: false }, Task { held: false, waiting: true }, Task { held: false, waiting: false }]
func check(k) { return tasks[k % 3].held || (k % 5 == 0 && tasks[k % 3].waiting) }
func tally(n) {
    mut hits = 0
    mut k = 0
    while k < n {
        if check(k) { hits += 1 }
        k += 1
    }
    return hits
}
mut total = 0
mut t = 0
while t < 150 {
    total += tally(500)
    t += 1
}
print(total)
ZORV
run bool_calls DEBUG_JIT=1 -- run --jit "$work/bool_calls.zorv"
expect_out bool_calls 30000
compiled=$(grep -c "JIT: Successfully compiled function 'tally'" "$work/bool_calls.err")
[[ $compiled == 1 ]] || fail "bool_calls: $compiled compilations of 'tally', expected 1"
lacks_line bool_calls "JIT: Successfully compiled hot loop"

# A callee whose fields hold Ints and Floats by turns leaves its compiled
# code on every call and is left to the VM; the loops calling it once a
# round then go back to the VM too, whose own calls cost less than a
# bytecode run nested in compiled code.
cat >"$work/bytecode_calls.zorv" <<'ZORV'
struct Ball { x, v }
mut balls = []
func step(i) {
    balls[i].x = balls[i].x + balls[i].v
    if balls[i].x < 0 {
        balls[i].x = 0
        balls[i].v = abs(balls[i].v)
    }
    if balls[i].x > 50 {
        balls[i].x = 50
        balls[i].v = 0 - abs(balls[i].v)
    }
    return balls[i].x == 0
}
func round() {
    balls = []
    mut i = 0
    while i < 20 {
        balls = push(balls, Ball { x: i * 7 % 50, v: i % 5 - 2 })
        i += 1
    }
    mut hits = 0
    mut t = 0
    while t < 40 {
        i = 0
        while i < 20 {
            if step(i) { hits += 1 }
            i += 1
        }
        t += 1
    }
    return hits
}
mut total = 0
mut r = 0
while r < 30 {
    total += round()
    r += 1
}
print(total)
ZORV
run bytecode_calls DEBUG_JIT_LOOP=1 -- run --jit "$work/bytecode_calls.zorv"
expect_out bytecode_calls 510
entries=$(grep -c "JIT: Executing compiled loop" "$work/bytecode_calls.err")
((entries <= 40)) || fail "bytecode_calls: $entries loop entries traced, expected the loops back with the VM"

# A loop calling straight-line functions by name with a struct argument
# compiles: its calls of them count toward their compilation for compiled
# callers, which the VM's own calls no longer do once it left them to
# itself, so neither waits on the other.
cat >"$work/struct_calls.zorv" <<'ZORV'
struct V { x, y }
func dotf(a, b) { return a.x * b.x + a.y * b.y }
func scaled(a, k) { return V { x: a.x * k, y: a.y * k } }
func run(n) {
    mut v = V { x: 1.5, y: 2.0 }
    let w = V { x: 0.5, y: -1.0 }
    mut t = 0.0
    mut i = 0
    while i < n {
        t = t + dotf(v, w)
        v = scaled(v, 1.0)
        i += 1
    }
    return t
}
mut total = 0.0
mut r = 0
while r < 3 {
    total = total + run(2000)
    r += 1
}
print(total)
ZORV
run struct_calls DEBUG_JIT_LOOP=1 -- run --jit "$work/struct_calls.zorv"
expect_out struct_calls -7500
has_line struct_calls "JIT: Compiled loop ("

# A pattern's items are native calls that take two values and give one:
# the loop around ten of them starts with an empty stack, and compiles.
cat >"$work/patterns.zorv" <<'ZORV'
func spread(rounds) {
    let t = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]
    mut s = 0
    mut i = 0
    while i < rounds {
        let [a, b, c, d, e, f, g, h, k, l] = t
        s += a + b * c - d + e * f - g + h * k - l + i % 3
        i += 1
    }
    return s
}
print(spread(500))
ZORV
run patterns DEBUG_JIT=1 -- run --jit "$work/patterns.zorv"
expect_out patterns 44499
has_line patterns "JIT: Found loop header at PC 19 with stack depth 0"
has_line patterns "JIT: Successfully compiled hot loop starting at offset 19"

((failures == 0)) || exit 1
echo "jit traces: all passed"
