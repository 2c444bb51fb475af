#!/usr/bin/env bash
# Source links: the trimmed template with "{path}" percent-encoded (letters,
# digits and "-._~/" kept) and every "{line}" filled in; no link unless
# --source-links comes with a template that is not blank.
set -uo pipefail
zorv=$1
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
make_scratch
cd "$scratch" || exit 1
mkdir -p p/src p/a-b_c.d~e
printf '\nfunc spaced() {\n}\n' >'p/src/my file.zorv'
printf 'func accented() {\n}\n' >'p/Ünïcode.zorv'
printf 'func kept() {\n}\n' >'p/a-b_c.d~e/f.zorv'
printf 'func odd() {\n}\n' >'p/+=#?%{}.zorv'

# The "- Source:" lines of docgen.md, in symbol order.
sources() {
  rm -rf O
  "$zorv" docgen p --out-dir O --no-builtins --format markdown "$@" >/dev/null 2>err || fail "status $?: $(cat err)"
  grep '^- Source: ' O/docgen.md
}

sources --source-links --source-link-template '  https://x.test/blob/main/{path}#L{line}-{line}{other}  ' >links
cat >links.want <<'WANT'
- Source: [`+=#?%{}.zorv:1`](https://x.test/blob/main/%2B%3D%23%3F%25%7B%7D.zorv#L1-1{other})
- Source: [`a-b_c.d~e/f.zorv:1`](https://x.test/blob/main/a-b_c.d~e/f.zorv#L1-1{other})
- Source: [`src/my file.zorv:2`](https://x.test/blob/main/src/my%20file.zorv#L2-2{other})
- Source: [`Ünïcode.zorv:1`](https://x.test/blob/main/%C3%9Cn%C3%AFcode.zorv#L1-1{other})
WANT
diff -u links.want links >&2 || fail "links differ"

plain='- Source: `src/my file.zorv:2`'
for args in "--source-link-template https://x.test/{path}" "--source-links" \
    "--source-links --source-link-template ' '"; do
  eval "words=($args)"
  sources "${words[@]}" | grep -qxF -e "$plain" || fail "$args: a link was made"
done

finish
