#!/usr/bin/env bash
# Web doc links against loopback peers: the private-address guard on and
# off (the peer's /_seen shows what was sent), statuses, redirects, https
# with and without the peer's certificate, a listener that never answers,
# and the external budget.
set -euo pipefail
zorv=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
peers=$here/../../peers
scratch=$(mktemp -d)
stop_peers() {
  for peer in http_peer http_peer_tls tcp_silent; do bash "$peers/run_peer.sh" stop "$peer" "$scratch/peers"; done
  rm -rf "$scratch"
}
trap stop_peers EXIT
for peer in http_peer http_peer_tls tcp_silent; do bash "$peers/run_peer.sh" start "$peer" "$scratch/peers"; done
P=$(cat "$scratch/peers/http_peer.port")
T=$(cat "$scratch/peers/http_peer_tls.port")
S=$(cat "$scratch/peers/tcp_silent.port")
cert=$scratch/peers/http_peer_tls.saved/cert.pem
seen() { python3 -c 'import json, sys, urllib.request; print(*json.load(urllib.request.urlopen(sys.argv[1] + "/_seen", timeout=10)), sep="\n")' "$1"; }
report() { python3 "$here/links_report.py" O/docgen.json "$scratch"; }

mkdir -p "$scratch/p"
cd "$scratch/p"
cat >web.zorv <<ZORV
/// [ok](http://127.0.0.1:$P/ok) [nc](http://127.0.0.1:$P/nc#part) [gone](http://127.0.0.1:$P/gone)
/// [noloc](http://127.0.0.1:$P/noloc) [off](http://127.0.0.1:$P/off) [loop](http://127.0.0.1:$P/loop/0)
/// [again](http://127.0.0.1:$P/ok?n=1) [elsewhere](http://127.0.0.2:$P/never) [mail](mailto:a@b.c)
/// [again](http://127.0.0.1:$P/ok?n=1)
/// [again](http://127.0.0.1:$P/ok?n=1)
/// [tls](https://127.0.0.1:$T/ok) [silent](http://127.0.0.1:$S/x)
export func ext() {
}
ZORV
run() { SSL_CERT_FILE=$cert "$zorv" docgen . --no-builtins --out-dir O --validate-external-links "$@" >/dev/null; }

# The guard refuses every loopback link before anything is sent.
run --external-link-allowlist 127.0.0.1 --max-external-link-checks 2
report >got
cat >want <<TXT
BROKEN_EXTERNAL_PRIVATE_ADDRESS 1 broken external-private-address doc link 'http://127.0.0.1:$P/nc#part (host '127.0.0.1' resolves to blocked address(es): 127.0.0.1)' in symbol 'ext'
BROKEN_EXTERNAL_PRIVATE_ADDRESS 1 broken external-private-address doc link 'http://127.0.0.1:$P/ok (host '127.0.0.1' resolves to blocked address(es): 127.0.0.1)' in symbol 'ext'
VALIDATION_BUDGET_MAX_EXTERNAL_CHECKS - link validation skipped 9 external links after reaching max_external_link_checks budget
TXT
diff want got
[[ -z $(seen "http://127.0.0.1:$P") && -z $(SSL_CERT_FILE=$cert seen "https://127.0.0.1:$T") ]]

# Without the guard every allowlisted link is requested, each time it is
# written; redirects stay on the allowlist and end after ten requests.
run --external-link-allowlist ' 127.0.0.1 ,' --allow-private-network-links --external-link-timeout-ms 1000
report >got
cat >want <<TXT
BROKEN_EXTERNAL 1 broken external doc link 'http://127.0.0.1:$P/gone' in symbol 'ext'
BROKEN_EXTERNAL 2 broken external doc link 'http://127.0.0.1:$P/loop/0' in symbol 'ext'
BROKEN_EXTERNAL 2 broken external doc link 'http://127.0.0.1:$P/noloc' in symbol 'ext'
BROKEN_EXTERNAL 6 broken external doc link 'http://127.0.0.1:$S/x' in symbol 'ext'
BROKEN_EXTERNAL_REDIRECT_ALLOWLIST 2 broken external-redirect-allowlist doc link 'http://127.0.0.1:$P/off (redirected to non-allowlisted host 'localhost' via 'http://localhost:$P/ok')' in symbol 'ext'
TXT
diff want got
seen "http://127.0.0.1:$P" >got
{
  printf 'GET %s\n' /ok /nc /gone /noloc /off
  for n in 0 1 2 3 4 5 6 7 8 9; do echo "GET /loop/$n"; done
  printf 'GET /ok?n=1\n%.0s' 1 2 3
} >want
diff want got
[[ $(SSL_CERT_FILE=$cert seen "https://127.0.0.1:$T") == 'GET /ok' ]]

# Without the peer's certificate https fails; a host in capitals is
# still the allowlisted one.
printf '/// [tls](https://127.0.0.1:%s/ok) [caps](http://LocalHost:%s/ok?caps)\nexport func tls() {\n}\n' "$T" "$P" >web.zorv
env -u SSL_CERT_FILE "$zorv" docgen . --no-builtins --out-dir O --validate-external-links \
  --external-link-allowlist 127.0.0.1,LOCALHOST --allow-private-network-links >/dev/null
report >got
echo "BROKEN_EXTERNAL 1 broken external doc link 'https://127.0.0.1:$T/ok' in symbol 'tls'" >want
diff want got
[[ $(seen "http://127.0.0.1:$P" | tail -n 1) == 'GET /ok?caps' ]]
