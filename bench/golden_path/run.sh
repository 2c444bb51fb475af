#!/usr/bin/env bash
# `zorv ecosystem golden-path` over a fixture collection root beside bash
# running the same children (cleared environment, streams to files) and
# hashing the tree with sha256sum; best of RUNS and the ratio (goal: at
# most 1.3x). The fixture stages are small zorv scripts, two of them
# printing 8 MiB, and shell stand-ins for the Quillbay and Ostrill tools.
#
# Environment: ZORV (binary; default build/zorv), RUNS (timed runs, default 3).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}
source "$here/../lib.sh"
[[ -x "$zorv" ]] || die "no zorv binary at $zorv (build it, or set ZORV)"
zorv=$(cd "$(dirname "$zorv")" && pwd -P)/$(basename "$zorv")
command -v sha256sum >/dev/null || die "sha256sum is required"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{briskit/examples,tesselkit/examples,dispatch,quillbay/bin,eval,dorvale,ostrill/bin}
big='let line = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde"
for i in range(131072) { print(line) }'
echo "$big" >"$root/briskit/examples/main.zorv"
echo "$big" >"$root/tesselkit/examples/examples_smoke_runner.zorv"
echo 'print(args())' >"$root/dispatch/dispatch.zorv"
cat >"$root/eval/main.zorv" <<'ZORV'
let dir = args()[3]
create_dir(dir)
write_file(dir + "/summary.txt", "suite passed\n")
print("eval done")
ZORV
echo 'print("gate passed")' >"$root/dorvale/dorvale.zorv"
cat >"$root/quillbay/bin/quillbay" <<'SH'
#!/bin/sh
case $1 in
doctor) echo '{"ok":true}' ;;
run) echo receipt >"$7/receipt.json"; echo '{"ok":true}' ;;
esac
SH
cat >"$root/ostrill/bin/ostrill" <<'SH'
#!/bin/sh
for ledger; do :; done
case $1 in
start) echo "Started run: bench" ;;
finish) echo "$4" >"$ledger/verdict.txt"; echo finished ;;
esac
SH
chmod +x "$root/quillbay/bin/quillbay" "$root/ostrill/bin/ostrill"
cd "$work"

golden() {
    rm -rf "$work/z"
    "$zorv" ecosystem golden-path --repo-root "$root" --output-root "$work/z" --allow-blocked
}

# The same children in the same order, their streams kept as files, then
# every file of the tree hashed.
stage() {
    local id=$1 dir=$2; shift 2
    mkdir -p "$work/b/stages/$id"
    (cd "$dir" && env -i PATH="$PATH" HOME="$HOME" "$@" >"$work/b/stages/$id/stdout.txt" 2>"$work/b/stages/$id/stderr.txt") || true
}
baseline() {
    rm -rf "$work/b"
    local b=$work/b
    stage briskit "$root/briskit" "$zorv" run "$root/briskit/examples/main.zorv"
    stage tesselkit "$root/tesselkit" "$zorv" run "$root/tesselkit/examples/examples_smoke_runner.zorv"
    stage dispatch "$root/dispatch" "$zorv" run "$root/dispatch/dispatch.zorv" demo "Golden path fixture" --yes --non-interactive
    stage quillbay-doctor "$root/quillbay" "$root/quillbay/bin/quillbay" doctor --backend docker --json
    mkdir -p "$b/stages/quillbay/output"
    stage quillbay "$root/quillbay" "$root/quillbay/bin/quillbay" run --file examples/hello/quillbay.json \
        --repo "$root/quillbay" --output "$b/stages/quillbay/output" --no-pull --json
    stage eval "$root/eval" "$zorv" run "$root/eval/main.zorv" run examples/release_gate_suite.json \
        --output-dir "$b/eval" --artifact-checksums --json
    stage dorvale "$root/dorvale" "$zorv" run "$root/dorvale/dorvale.zorv" gate --dir . --format json
    mkdir -p "$b/stages/ostrill/ledger"
    stage ostrill-start "$root/ostrill" "$root/ostrill/bin/ostrill" start --ledger "$b/stages/ostrill/ledger"
    stage ostrill "$root/ostrill" "$root/ostrill/bin/ostrill" finish bench --status partial --ledger "$b/stages/ostrill/ledger"
    (cd "$b" && find . -type f -print0 | sort -z | xargs -0 sha256sum >"$work/b.sums")
    echo "Golden path: passed"
}

printf '%-12s %10s %10s %8s\n' benchmark "zorv ms" "bash ms" ratio
z=$(best_ms "$work/z.out" golden)
b=$(best_ms "$work/b.out" baseline)
[[ $(head -n 1 "$work/z.out") == "Golden path: passed" ]] || echo "golden path did not pass: $(head -n 1 "$work/z.out")" >&2
printf '%-12s %10s %10s %8s\n' golden-path "$z" "$b" "$(ratio "$z" "$b")"
