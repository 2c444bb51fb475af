#!/usr/bin/env bash
# `zorv docgen` on a generated Zorv project (bench/docgen/generate.py,
# FILES files of about SIZE bytes) beside universal-ctags given the same
# five declaration patterns, plus the cache and parser modes. Prints the
# best wall time of each run and the ratios the goals are stated in:
# regex docgen within 1.5x of ctags, a warm cache run at most half of the
# cold one, parser-assisted at most 2x regex.
#
# Environment: ZORV (binary; default build/zorv), RUNS (default 3), FILES
# (default 2000), SIZE (bytes per file, default 10000), SEED, KEEP=1.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
zorv=${ZORV:-$repo/build/zorv}

source "$here/../lib.sh"
require_python
if ! command -v ctags >/dev/null || ! ctags --version 2>/dev/null | grep -q Universal; then
    echo "installing universal-ctags ..." >&2
    apt-get update -qq >/dev/null && apt-get install -y -qq universal-ctags >/dev/null || die "could not install universal-ctags"
fi

work=$(mktemp -d)
if [[ ${KEEP:-} == 1 ]]; then echo "work: $work" >&2; else trap 'rm -rf "$work"' EXIT; fi
"$python" "$here/generate.py" "$work/tree" --files "${FILES:-2000}" --size "${SIZE:-10000}" --seed "${SEED:-1}"

# The five patterns of the Zorv adapter, written for ctags' extended
# regular expressions.
s='[[:space:]]'
id='[A-Za-z_][A-Za-z0-9_]*'
lead="($s*(pub$s+|export$s+)?)"
ctags_zorv() {
    ctags -R -f "$work/tags" --langdef=zorv --langmap=zorv:.zorv --languages=zorv \
        "--regex-zorv=/^${lead}struct$s+($id)/\\3/s,struct/" \
        "--regex-zorv=/^${lead}enum$s+($id)/\\3/e,enum/" \
        "--regex-zorv=/^${lead}(async$s+)?func\\*?$s+($id)$s*\\(([^)]*)\\)/\\4/f,function/" \
        "--regex-zorv=/^${lead}(const|let)$s+($id)$s*[:=]/\\4/c,constant/" \
        "--regex-zorv=/^$s*($id)$s*,?$s*\$/\\1/v,variant/" \
        "$work/tree"
}

docgen() { "$zorv" docgen "$work/tree" --no-builtins --out-dir "$work/out" "$@" >/dev/null; }
cold_cache() { rm -rf "$work/cache"; docgen --cache-dir "$work/cache"; }

ctags_ms=$(best_ms "$work/ctags" ctags_zorv)
regex_ms=$(best_ms "$work/regex" docgen)
parser_ms=$(best_ms "$work/parser" docgen --zorv-parser-assisted)
cold_ms=$(best_ms "$work/cold" cold_cache)
warm_ms=$(best_ms "$work/warm" docgen --cache-dir "$work/cache")

printf '%-26s %10s\n' run "best ms"
printf '%-26s %10s\n' "ctags -R" "$ctags_ms" "docgen (regex)" "$regex_ms" "docgen --zorv-parser-assisted" "$parser_ms" \
    "docgen, cold cache" "$cold_ms" "docgen, warm cache" "$warm_ms"
printf 'regex / ctags:  %s (goal <= 1.5)\n' "$(ratio "$regex_ms" "$ctags_ms")"
printf 'warm / cold:    %s (goal <= 0.5)\n' "$(ratio "$warm_ms" "$cold_ms")"
printf 'parser / regex: %s (goal <= 2)\n' "$(ratio "$parser_ms" "$regex_ms")"
# ctags merges tags of equal name and line text, so its count is lower.
printf 'tree: %s files, %s bytes; ctags tags: %s\n' "$(find "$work/tree" -name '*.zorv' | wc -l)" \
    "$(du -sb "$work/tree" | cut -f1)" "$(grep -vc '^!' "$work/tags")"
