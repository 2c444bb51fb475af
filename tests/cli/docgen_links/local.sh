#!/usr/bin/env bash
# Local doc links: files, anchors (headings, attributes, non-text and
# special targets), the budgets and the broken-links gate.
set -euo pipefail
zorv=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/p/docs" "$scratch/other"
cd "$scratch/p"
printf '## Quick Start!\r\n<a id="Setup"></a>\n# Über uns\n  ### foo_bar ##\n<div data-id="card" name="n1"></div>\n' >README.md
touch docs/guide.md "$scratch/other/README.md"
printf '#!/bin/sh\n# Setup\n' >tool.sh
printf '\xff\xfe# a\n' >image.png
mkfifo docs/pipe
head -c 5000 /dev/zero | tr '\0' '#' >big.md
cat >linked.zorv <<'ZORV'
/// [guide](docs/guide.md) [gone](docs/missing.md)
/// [qs](README.md#quick-start) [bad](README.md#Quick Start)
/// [s](README.md#Setup) [self](#usage) [q](?tab=2) [m](mailto:a@b.c)
/// [h](/etc/passwd) [caps](HTTP://example.com/x)
export func linked() {
}

/// [u](README.md#ber-uns) [f](README.md#foo-bar) [d](README.md#card) [n](README.md#N1)
/// [t](tool.sh#setup) [hash](README.md##  Quick-Start ) [empty](README.md#) [dir](docs#x)
/// [img](image.png#frag) [pipe](docs/pipe#a) [zero](/dev/zero#a) [big](big.md#x)
/// [out](../other/README.md) [title](docs/guide.md "Guide") [cut](docs/guide.md?v=1#qs)
export func table() {
}
ZORV

# The run lists diagnostics by code, then line, then message.
"$zorv" docgen . --no-builtins --out-dir O >/dev/null
python3 "$here/links_report.py" O/docgen.json "$scratch/p" >got
cat >want <<'TXT'
BROKEN_LOCAL_FILE 1 broken local-file doc link '<root>/docs/missing.md' in symbol 'linked'
BROKEN_LOCAL_FILE 4 broken local-file doc link '<root>/HTTP://example.com/x' in symbol 'linked'
BROKEN_LOCAL_FILE 4 broken local-file doc link '<root>/docs/guide.md "Guide"' in symbol 'table'
TXT
diff want got

set +e
"$zorv" docgen . --no-builtins --out-dir O --validate-local-anchors --fail-on-broken-links \
  --max-discovery-file-size-bytes 4096 >/dev/null 2>err
status=$?
set -e
[[ $status == 1 ]] || { echo "gate status $status" >&2; exit 1; }
python3 "$here/links_report.py" O/docgen.json "$scratch/p" >got
cat >want <<'TXT'
BROKEN_LOCAL_ANCHOR 2 broken local-anchor doc link '<root>/README.md#Quick Start' in symbol 'linked'
BROKEN_LOCAL_ANCHOR 2 broken local-anchor doc link '<root>/docs#x' in symbol 'table'
BROKEN_LOCAL_ANCHOR 3 broken local-anchor doc link '/dev/zero#a' in symbol 'table'
BROKEN_LOCAL_ANCHOR 3 broken local-anchor doc link '<root>/README.md#Setup' in symbol 'linked'
BROKEN_LOCAL_ANCHOR 3 broken local-anchor doc link '<root>/big.md#x' in symbol 'table'
BROKEN_LOCAL_ANCHOR 3 broken local-anchor doc link '<root>/docs/pipe#a' in symbol 'table'
BROKEN_LOCAL_ANCHOR 3 broken local-anchor doc link '<root>/image.png#frag' in symbol 'table'
BROKEN_LOCAL_ANCHOR 4 broken local-anchor doc link '<root>/docs/guide.md#qs' in symbol 'table'
BROKEN_LOCAL_FILE 1 broken local-file doc link '<root>/docs/missing.md' in symbol 'linked'
BROKEN_LOCAL_FILE 4 broken local-file doc link '<root>/HTTP://example.com/x' in symbol 'linked'
BROKEN_LOCAL_FILE 4 broken local-file doc link '<root>/docs/guide.md "Guide"' in symbol 'table'
TXT
diff want got
[[ $(cat err) == 'docgen gate failed: 11 broken links detected (local_file=3, local_anchor=8, external=0, external_redirect_allowlist=0, external_private_address=0)' ]] ||
  { cat err >&2; exit 1; }

# Budgets count what they skip (22 links are checkable); the links left
# unchecked report nothing.
check_budget() {
  "$zorv" docgen . --no-builtins --out-dir O "$@" >/dev/null
  python3 "$here/links_report.py" O/docgen.json "$scratch/p"
}
[[ $(check_budget --max-link-checks 0) == "VALIDATION_BUDGET_MAX_LINK_CHECKS - link validation skipped 22 links after reaching max_link_checks budget" ]]
[[ $(check_budget --max-total-validation-time-ms 0) == "VALIDATION_BUDGET_TOTAL_TIME - link validation skipped 22 links after reaching max_total_validation_time_ms budget" ]]
check_budget --max-link-checks 2 >got
cat >want <<'TXT'
BROKEN_LOCAL_FILE 1 broken local-file doc link '<root>/docs/missing.md' in symbol 'linked'
VALIDATION_BUDGET_MAX_LINK_CHECKS - link validation skipped 20 links after reaching max_link_checks budget
TXT
diff want got
