#!/usr/bin/env bash
# Runs one HTTP policy case (run_case.sh's arguments) in a network and
# mount namespace of its own, so nothing it connects to leaves the machine
# and every port is fixed:
#   - loopback up, with 198.51.100.7/32 as the one allowed local address;
#   - /etc/hosts replaced by netns/hosts, /etc/resolv.conf naming the
#     moving-answer DNS responder on 127.0.0.1:53 (names under rebind.test);
#   - on 0.0.0.0, each started only when the case (.zorv or .env) names its
#     port: the HTTP peer on 8080, the TLS peer on 8443 (its certificate in
#     SSL_CERT_FILE), a TLS peer with an untrusted certificate on 9443, the
#     HTTP/2 peer (node's http2) on 8444 and the proxy recorder on 3128 (its
#     log in $ZORV_HTTP_PEERS/proxy.log).
# Skips (77) where unshare is refused, and where the case needs the HTTP/2
# peer and node lacks http2.
#
#   netns_case.sh ZORV_BINARY CASE.zorv [cross]
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
peers_src=$here/../../peers

if [[ ${1:-} != --inside ]]; then
  if ! unshare --net --mount true 2>/dev/null; then
    echo "skipped: unshare --net --mount is refused here, so the HTTP policy cases cannot run"
    exit 77
  fi
  exec unshare --net --mount bash "${BASH_SOURCE[0]}" --inside "$@"
fi
shift

python=/usr/bin/python3
[[ -x $python ]] || python=python3
case_base=${2%.zorv}
# Whether the case names this port in its script or its environment.
needs() {
  grep -qs ":$1\b" "$case_base.zorv" "$case_base.env"
}
if needs 8444 && ! node -e "require('http2')" 2>/dev/null; then
  echo "skipped: node with its http2 module is not installed"
  exit 77
fi

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT

ip link set lo up || exit 1
ip addr add 198.51.100.7/32 dev lo || exit 1
echo "nameserver 127.0.0.1" >"$scratch/resolv.conf"
mount --bind "$scratch/resolv.conf" /etc/resolv.conf || exit 1
mount --bind "$here/netns/hosts" /etc/hosts || exit 1

# One certificate the cases trust, one they do not; both name every host
# the cases use.
make_cert() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=allowed.test \
    -addext "subjectAltName=DNS:allowed.test,DNS:other.test,IP:198.51.100.7,DNS:localhost,IP:127.0.0.1" \
    -keyout "$scratch/$1.key" -out "$scratch/$1.crt" 2>/dev/null || return 1
  cat "$scratch/$1.crt" "$scratch/$1.key" >"$scratch/$1.pem"
}
if needs 8443 || needs 8444 || needs 9443; then
  make_cert trusted && make_cert untrusted || { echo "openssl could not make the certificates"; exit 1; }
fi

readies=()
start() {
  local ready=$1
  shift
  "$@" </dev/null >>"$scratch/peers.log" 2>&1 &
  pids+=($!)
  readies+=("$ready")
}
start "$scratch/dns.ready" "$python" "$peers_src/netns_rebind_dns.py" --host 127.0.0.1 --port 53 --ready "$scratch/dns.ready"
if needs 8080; then
  start "$scratch/http.port" "$python" "$peers_src/http_peer.py" --host 0.0.0.0 --port 8080 --port-file "$scratch/http.port"
fi
if needs 8443; then
  start "$scratch/tls.port" "$python" "$peers_src/http_peer.py" --host 0.0.0.0 --port 8443 \
    --port-file "$scratch/tls.port" --tls-cert "$scratch/trusted.pem"
fi
if needs 9443; then
  start "$scratch/untrusted.port" "$python" "$peers_src/http_peer.py" --host 0.0.0.0 --port 9443 \
    --port-file "$scratch/untrusted.port" --tls-cert "$scratch/untrusted.pem"
fi
if needs 3128; then
  start "$scratch/proxy.ready" "$python" "$peers_src/netns_proxy_recorder.py" --host 0.0.0.0 --port 3128 \
    --log "$scratch/proxy.log" --ready "$scratch/proxy.ready"
fi
if needs 8444; then
  start "$scratch/http2.ready" node "$peers_src/http2_peer.js" --host 0.0.0.0 --port 8444 \
    --cert "$scratch/trusted.crt" --key "$scratch/trusted.key" --ready "$scratch/http2.ready"
fi

for ready in "${readies[@]}"; do
  for _ in $(seq 200); do
    [[ -s $ready ]] && break
    sleep 0.05
  done
  if [[ ! -s $ready ]]; then
    echo "a peer did not get ready ($(basename "$ready"))"
    cat "$scratch/peers.log"
    exit 1
  fi
done

export SSL_CERT_FILE=$scratch/trusted.crt ZORV_HTTP_PEERS=$scratch
bash "$here/../run_case.sh" "$@"
