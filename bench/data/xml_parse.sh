#!/usr/bin/env bash
# parse_xml_bounded of a 4 MiB document beside python3's
# xml.etree.ElementTree.fromstring on the same text; one run each, the
# parse call alone timed inside each program (start-up and the file read
# left out), and zorv's time as a multiple of python's (1.00: as fast).
#
# Environment: ZORV (binary; default build/zorv).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=1
zorv=${ZORV:-$repo/build/zorv}
source "$here/../lib.sh"
require_python

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Records with attributes, a namespace, nested elements, references and
# mixed text, repeated up to just under 4 MiB.
"$python" - <<'PY'
parts = ["<?xml version='1.0' encoding='UTF-8'?>\n<catalog xmlns:m='urn:meta'>\n"]
size, i = len(parts[0]), 0
while True:
    item = (f"  <item id='{i}' m:kind='k{i % 7}' price='{i % 100}.{i % 10}9'>\n"
            f"    <title>Item number {i} &amp; friends</title>\n"
            f"    <m:tags><tag>a{i % 13}</tag><tag>b{i % 17}</tag></m:tags>\n"
            f"    <note>Line one of {i}\n line two &lt;caf\u00e9&gt;<b>bold</b> tail, and a longer description"
            f" of the item that goes on for a while so the text weighs as much as the markup</note>\n"
            f"  </item>\n")
    n = len(item.encode())
    if size + n + len("</catalog>\n") > 4 << 20:
        break
    parts.append(item)
    size += n
    i += 1
parts.append("</catalog>\n")
open("doc.xml", "w", encoding="utf-8").write("".join(parts))
PY

cat >parse.zorv <<'ZORV'
let text = read_file("doc.xml")
let start = time_us()
let r = parse_xml_bounded(text, {})
let us = time_us() - start
println(r["node_count"], len(r["root"]["children"]), us)
ZORV
cat >parse.py <<'PY'
import time
import xml.etree.ElementTree as ET
text = open("doc.xml", encoding="utf-8").read()
start = time.perf_counter()
root = ET.fromstring(text)
us = (time.perf_counter() - start) * 1e6
print(sum(1 for _ in root.iter()), len(root), int(us))
PY

"$zorv" run --allow-fs-read --allow-clock parse.zorv >zorv.out
"$python" parse.py >python.out
[[ $(cut -d' ' -f1-2 zorv.out) == $(cut -d' ' -f1-2 python.out) ]] || echo "xml_parse: element counts differ" >&2
z=$(awk '{ printf "%d", $3 / 1000 }' zorv.out)
p=$(awk '{ printf "%d", $3 / 1000 }' python.out)
printf '%-22s %10s %10s %12s\n' benchmark "zorv ms" "python ms" "time ratio"
printf '%-22s %10s %10s %12s\n' "parse XML $(($(stat -c %s doc.xml) / 1024)) KiB" "$z" "$p" "$(ratio "$z" "$p")"
