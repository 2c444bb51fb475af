#!/usr/bin/env bash
# A checkout whose configuration names a file-system monitor program: the
# doctor's git calls must not start it, while plain git in the same
# checkout does.
set -uo pipefail
zorv=$1
git=$(command -v git) || exit 77
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/repo" "$scratch/bin"
ln -s "$git" "$scratch/bin/git"
cd "$scratch/repo"
git init -q .
printf '#!/bin/sh\necho ran >>%s/monitor-ran\n' "$scratch" >"$scratch/monitor"
chmod +x "$scratch/monitor"
git config core.fsmonitor "$scratch/monitor"
echo x >file
git status --porcelain >/dev/null 2>&1
[[ -f $scratch/monitor-ran ]] || exit 77  # this git does not run monitors
rm "$scratch/monitor-ran"

env -i PATH="$scratch/bin" HOME=/nonexistent NO_COLOR=1 "$zorv" doctor --json >"$scratch/out"
status=$?
if [[ -f $scratch/monitor-ran ]]; then
  echo "doctor started the checkout's fsmonitor program"
  exit 1
fi
if [[ $status != 0 ]] || ! grep -q '"observed": "1 changed paths"' "$scratch/out"; then
  echo "doctor did not report the working tree (status $status):"
  cat "$scratch/out"
  exit 1
fi
