#!/usr/bin/env bash
# Source-tool speed: `zorv format` and `zorv lint` on a source made by
# concatenating the repository's .zorv files up to SIZE bytes, and on four
# times that, so that the ratio shows whether the cost grows linearly.
# Prints the best wall time of each (start-up included).
#
# Environment: ZORV (binary; default build/zorv), RUNS (timed runs, default
# 5), SIZE (bytes of the small source, default 1048576).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=${RUNS:-5}
size=${SIZE:-1048576}
zorv=${ZORV:-$repo/build/zorv}

source "$here/../lib.sh"
[[ -x "$zorv" ]] || die "no zorv binary at $zorv (build it, or set ZORV)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One pass over the repository's valid UTF-8 sources (the tools refuse
# anything else), repeated until the wanted size.
while IFS= read -r file; do
    iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 && cat "$file"
done < <(cd "$repo" && find tests examples -name '*.zorv' -type f | sort | sed "s|^|$repo/|") >"$work/corpus.zorv"

make_source() {  # bytes, output
    : >"$2"
    while (($(stat -c %s "$2") < $1)); do cat "$work/corpus.zorv" >>"$2"; done
    # Cut on a line end so that no character is split.
    head -c "$1" "$2" | sed '$d' >"$2.cut"
    mv "$2.cut" "$2"
}

make_source "$size" "$work/small.zorv"
make_source $((size * 4)) "$work/large.zorv"

printf '%-8s %12s %12s %8s\n' tool "small ms" "4x ms" ratio
# lint ends with status 4 when it finds errors, which the concatenation
# holds; only other statuses count as failures.
run_tool() { "$zorv" "$@"; local status=$?; ((status == 0 || status == 4)); }
for tool in format lint; do
    small=$(best_ms "$work/s" run_tool "$tool" "$work/small.zorv")
    large=$(best_ms "$work/l" run_tool "$tool" "$work/large.zorv")
    printf '%-8s %12s %12s %8s\n' "$tool" "$small" "$large" "$(ratio "$large" "$small")"
done
printf 'small source: %s bytes, large: %s bytes\n' "$(stat -c %s "$work/small.zorv")" "$(stat -c %s "$work/large.zorv")"
