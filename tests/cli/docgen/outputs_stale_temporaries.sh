#!/usr/bin/env bash
# A run killed while writing (here by the file size limit) leaves its
# temporary in the output folder; the next run removes the temporaries
# whose process has ended and leaves everything else: a live writer's,
# names that record no process, other names, links and folders.
set -uo pipefail
zorv=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
make_scratch
mkdir -p "$scratch/p" "$scratch/O"
printf '/// Runs.\nexport func run() {\n}\n' >"$scratch/p/a.zorv"
cd "$scratch" || exit 1

# The shell's own word on the signal goes with the run's stderr.
{ (ulimit -f 2; exec "$zorv" docgen p --out-dir O --no-builtins) >out 2>err; } 2>/dev/null
check "killed run: status $?" test $? = 153
killed=$(ls -A O)
check "killed run leaves its temporary: $killed" grep -qE '^\.index\.html\.zorv-atomic-.*\.tmp$' <<<"$killed"

dead=$(sh -c 'echo $$')
uuid=0f8fad5b-d9cb-469f-a165-70867728950e
kept=(".index.html.zorv-atomic-$$-$uuid.tmp" ".docgen.json.zorv-atomic-$uuid.tmp"
      "docgen.json.zorv-atomic-$dead-$uuid.tmp" ".docgen.json.zorv-atomic-$dead-$uuid.tmp.old"
      ".docgen.json.zorv-atomic-$dead-0f8fad5b.tmp" "notes.txt")
for name in "${kept[@]}"; do printf x >"O/$name"; done
ln -s notes.txt "O/.link.zorv-atomic-$dead-$uuid.tmp"
mkdir "O/.folder.zorv-atomic-$dead-$uuid.tmp"
kept+=(".link.zorv-atomic-$dead-$uuid.tmp" ".folder.zorv-atomic-$dead-$uuid.tmp")

"$zorv" docgen p --out-dir O --no-builtins >out 2>err
check "next run: $(cat err)" test $? = 0
for name in "${kept[@]}"; do check "$name kept" test -e "O/$name"; done
outputs="docgen-capabilities.json docgen-gaps.json docgen.json index.html"
expected=$(printf '%s\n' "${kept[@]}" $outputs | sort)
check "the killed run's temporary removed, nothing of this one left: $(ls -A O | tr '\n' ' ')" \
  test "$(ls -A O | sort)" == "$expected"
finish
