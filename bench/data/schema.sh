#!/usr/bin/env bash
# json_schema_validate against python3-jsonschema (Draft7Validator) on one
# schema and 100,000 records; one run each. The times are of
# the validation alone, measured inside each program (reading and parsing
# the JSON files is left out on both sides), and both must count the same
# errors.
#
# Environment: ZORV (binary; default build/zorv), ZORV_FLAGS (run flags).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=1
zorv=${ZORV:-$repo/build/zorv}
read -r -a zorv_flags <<<"${ZORV_FLAGS:-}"

source "$here/../lib.sh"
require_python
"$python" -c 'import jsonschema' 2>/dev/null || die "python3-jsonschema is required"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" "$here/schema_make.py" "$work"
cd "$work"

"$zorv" run "${zorv_flags[@]}" --allow-fs-read --allow-clock "$here/schema.zorv" >z.out
"$python" "$here/schema.py" >p.out
if [[ $(head -n 1 z.out) != $(head -n 1 p.out) ]]; then
    die "zorv counted $(head -n 1 z.out) errors, python $(head -n 1 p.out)"
fi
z=$(sed -n 2p z.out)
p=$(sed -n 2p p.out)
printf '%-22s %10s %10s %9s\n' benchmark "zorv ms" "python ms" zorv/py
printf '%-22s %10s %10s %9s\n' "validate 100k records" "$z" "$p" "$(ratio "$z" "$p")"
