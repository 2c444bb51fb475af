#!/usr/bin/env bash
# The binary without its zorv-lib/ folder: a script that uses no lazy
# family runs as usual, and each lazy family's first call fails with a
# clear, catchable error naming the missing object, on both runtimes.
#
#   lazy_libraries.sh ZORV_BINARY
set -uo pipefail

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$1" "$scratch/zorv"

cat >"$scratch/families.zorv" <<'ZORV'
print(len([1, 2, 3]))
let calls = [
  func() { return dns_lookup_a("localhost.") },
]
for call in calls {
  try { print(call()) } except e { print(e.message) }
}
ZORV

expected=$(cat <<TEXT
3
the dns support library could not be loaded: $scratch/zorv-lib/dns.so: cannot open shared object file: No such file or directory
TEXT
)
status=0
for runtime in "" --interpreter; do
  actual=$("$scratch/zorv" run $runtime "$scratch/families.zorv" 2>&1)
  if [[ $actual != "$expected" ]]; then
    echo "lazy_libraries ${runtime:-vm}: expected" >&2
    echo "$expected" >&2
    echo "got" >&2
    echo "$actual" >&2
    status=1
  fi
done
exit $status
