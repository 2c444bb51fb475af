#!/usr/bin/env bash
# String builtins on a ~1 MiB text: split, join, replace and upper, each
# repeated ROUNDS times in one process, under zorv beside the same work in
# Lua 5.4 and CPython. Prints the best wall time of each and the ratios.
#
# Environment: ZORV (binary; default build/zorv), ZORV_FLAGS (default
# --interpreter), RUNS (timed runs per program, default 3), ROUNDS (default 20).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
rounds=${ROUNDS:-20}
zorv=${ZORV:-$repo/build/zorv}
read -r -a zorv_flags <<<"${ZORV_FLAGS:---interpreter}"

source "$here/../lib.sh"
require_yardsticks

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 56-byte lines, 18725 of them: 1,048,600 bytes.
line='the quick brown fox jumps over the lazy dog 0123456789'
copies=18725

# One program per operation and language; each prints one checksum so the
# three can be compared.
write_programs() {
    local op=$1 zorv_body=$2 lua_body=$3 py_body=$4
    cat >"$work/$op.zorv" <<ZORV
let text = repeat("$line\n", $copies)
let words = split(text, " ")
mut total = 0
mut i = 0
while i < $rounds {
$zorv_body
    i += 1
}
print(total)
ZORV
    cat >"$work/$op.lua" <<LUA
local function split(s, sep)
    local out, start = {}, 1
    while true do
        local a, b = string.find(s, sep, start, true)
        if not a then out[#out + 1] = string.sub(s, start); return out end
        out[#out + 1] = string.sub(s, start, a - 1)
        start = b + 1
    end
end
local text = string.rep("$line\n", $copies)
local words = split(text, " ")
local total = 0
for i = 1, $rounds do
$lua_body
end
print(total)
LUA
    cat >"$work/$op.py" <<PY
text = "$line\n" * $copies
words = text.split(" ")
total = 0
for i in range($rounds):
$py_body
print(total)
PY
}

write_programs split \
    '    total += len(join(split(text, " "), ""))' \
    '    total = total + #table.concat(split(text, " "), "")' \
    '    total += len("".join(text.split(" ")))'
write_programs join \
    '    total += len(join(words, "--"))' \
    '    total = total + #table.concat(words, "--")' \
    '    total += len("--".join(words))'
write_programs replace \
    '    total += len(replace(text, "fox", "kitten"))' \
    '    total = total + #string.gsub(text, "fox", "kitten")' \
    '    total += len(text.replace("fox", "kitten"))'
write_programs upper \
    '    total += len(upper(text))' \
    '    total = total + #string.upper(text)' \
    '    total += len(text.upper())'

printf '%-10s %9s %9s %9s %9s %9s\n' operation "zorv ms" "lua ms" "python ms" zorv/lua zorv/py
for op in split join replace upper; do
    z=$(best_ms "$work/$op.z.out" "$zorv" run "${zorv_flags[@]}" "$work/$op.zorv")
    l=$(best_ms "$work/$op.l.out" lua5.4 "$work/$op.lua")
    p=$(best_ms "$work/$op.p.out" "$python" "$work/$op.py")
    if [[ $(cat "$work/$op.z.out") != $(cat "$work/$op.p.out") ]]; then
        echo "$op: zorv printed '$(cat "$work/$op.z.out")', python '$(cat "$work/$op.p.out")'" >&2
    fi
    printf '%-10s %9s %9s %9s %9s %9s\n' "$op" "$z" "$l" "$p" "$(ratio "$z" "$l")" "$(ratio "$z" "$p")"
done
