#!/usr/bin/env bash
# The binary without its zorv-lib/ folder: a script that uses no lazy
# family runs as usual, and each lazy family's first call fails with a
# clear, catchable error naming the missing object, on both runtimes;
# parse_json falls back to its full reader, and the loops the parallel
# family would split (parallel_map's string path, vec_top_k's scoring of
# 1,024 rows or more) run on the calling thread with the same results.
#
#   lazy_libraries.sh ZORV_BINARY
set -uo pipefail

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$1" "$scratch/zorv"
# A 1×1 PNG: the image codecs are opened only once a real file is read.
python3 - "$scratch/one.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY

cat >"$scratch/families.zorv" <<'ZORV'
print(len([1, 2, 3]))
let calls = [
  func() { return dns_lookup_a("localhost.") },
  func() { return http_get("http://127.0.0.1:9/") },
  func() { return db_connect("sqlite", ":memory:") },
  func() { return load_image("one.png") },
  func() { return zip_create("x.zip") },
  func() { return sha256("abc") },
  func() { return tls_info(1) },
  func() { return parse_yaml("a: 1") },
  func() { return format_date_tz(0, "yyyy", "UTC") },
  func() { return parse_json("[1, {\"a\": 2}]") },
]
for call in calls {
  try { print(call()) } except e { print(e.message) }
}
print(await parallel_map(["héllo", "bc"], len))
mut rows = []
for i in range(1100) { rows = push(rows, [1, i % 7]) }
print(vec_top_k([1, 0], rows, 3))
ZORV

expected=$(cat <<TEXT
3
the dns support library could not be loaded: $scratch/zorv-lib/dns.so: cannot open shared object file: No such file or directory
HTTP GET failed: the http support library could not be loaded: $scratch/zorv-lib/http.so: cannot open shared object file: No such file or directory
the database support library could not be loaded: $scratch/zorv-lib/database.so: cannot open shared object file: No such file or directory
Cannot load image 'one.png': the images support library could not be loaded: $scratch/zorv-lib/images.so: cannot open shared object file: No such file or directory
the archives support library could not be loaded: $scratch/zorv-lib/archives.so: cannot open shared object file: No such file or directory
the crypto support library could not be loaded: $scratch/zorv-lib/crypto.so: cannot open shared object file: No such file or directory
the crypto support library could not be loaded: $scratch/zorv-lib/crypto.so: cannot open shared object file: No such file or directory
the yaml support library could not be loaded: $scratch/zorv-lib/yaml.so: cannot open shared object file: No such file or directory
the time_zones support library could not be loaded: $scratch/zorv-lib/time_zones.so: cannot open shared object file: No such file or directory
[1, {"a": 2}]
[5, 2]
[{"index": 0, "score": 1}, {"index": 7, "score": 1}, {"index": 14, "score": 1}]
TEXT
)
status=0
for runtime in "" --interpreter; do
  actual=$(cd "$scratch" && ./zorv run $runtime families.zorv 2>&1)
  [[ -e $scratch/x.zip ]] && { echo "lazy_libraries: x.zip was written" >&2; status=1; }
  if [[ $actual != "$expected" ]]; then
    echo "lazy_libraries ${runtime:-vm}: expected" >&2
    echo "$expected" >&2
    echo "got" >&2
    echo "$actual" >&2
    status=1
  fi
done
exit $status
