#!/usr/bin/env bash
# The differential harness against stand-in binaries: what may differ
# between the runtimes is let through, a real difference fails with its
# seed and the program shrunk to what keeps it.
#
#   self_check.sh
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# Each runtime words its notices and its uncaught error its own way.
cat >"$work/agrees" <<'EOF'
#!/usr/bin/env bash
echo "out"
case $2 in
  --interpreter)
    printf 'Type checking warnings:\n  [ZORVRUN001] [runtime] Type Error: x\n\n' >&2
    echo "[ZORVRUN001] [runtime] Runtime Error: boom" >&2 ;;
  --jit)
    echo "JIT opt-in requested; unsupported bytecode regions will use the VM (x)." >&2
    echo "[ZORVVM001] [vm] Runtime Error: boom" >&2 ;;
  *) echo "[ZORVVM001] [vm] Runtime Error: boom" >&2 ;;
esac
exit 4
EOF
# The interpreter prints one line more for a program that prints a
# variable of the top level (every program ends so).
cat >"$work/differs" <<'EOF'
#!/usr/bin/env bash
if [[ $2 == --interpreter ]] && grep -q '^print("gat' main.zorv; then echo "odd"; fi
exit 0
EOF
# A VM error under the interpreter's code is a difference.
cat >"$work/wrong_code" <<'EOF'
#!/usr/bin/env bash
if [[ $2 == --interpreter ]]; then
  echo "[ZORVRUN001] [runtime] Runtime Error: boom" >&2
else
  echo "[ZORVRUN001] [vm] Runtime Error: boom" >&2
fi
exit 4
EOF
chmod +x "$work/agrees" "$work/differs" "$work/wrong_code"

if ! out=$(python3 "$here/differential.py" "$work/agrees" --seed 1 --count 3 --jobs 1 2>&1); then
    echo "allowed differences were reported:"
    echo "$out"
    failed=1
fi

out=$(python3 "$here/differential.py" "$work/differs" --seed 7 --count 1 --jobs 1 --keep "$work/kept" 2>&1)
status=$?
# Shrunk to the one statement that keeps the difference.
shrunk=$(sed -n '/^--- main.zorv$/,/^--- dmod.zorv$/p' <<<"$out" | sed '1d;$d')
if ((status != 1)) || ! grep -q '^seed 7: the runtimes disagree' <<<"$out" || ! grep -q '^+odd$' <<<"$out" ||
    [[ $(wc -l <<<"$shrunk") != 1 || $shrunk != 'print("gat'* ]]; then
    echo "a difference was not reported with its seed and its program shrunk to one print (status $status):"
    echo "$out"
    failed=1
fi

if python3 "$here/differential.py" "$work/wrong_code" --seed 1 --count 1 --jobs 1 --no-shrink >/dev/null 2>&1; then
    echo "a VM error under the interpreter's code went unnoticed"
    failed=1
fi

if ((failed)); then exit 1; fi
echo "differential harness: allowed differences pass, real ones are shrunk and reported"
