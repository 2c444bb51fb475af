"""The HTTP peer over TLS: makes a self-signed certificate for 127.0.0.1
and localhost in its save directory (cert.pem, which the cases name in
SSL_CERT_FILE), then serves the same routes as http_peer.py."""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
save_dir = args[args.index("--save-dir") + 1]
os.makedirs(save_dir, exist_ok=True)
cert = os.path.join(save_dir, "cert.pem")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", cert + ".key", "-out", cert + ".crt"],
               check=True, capture_output=True)
with open(cert, "w") as out:
    out.write(open(cert + ".crt").read() + open(cert + ".key").read())
os.execv(sys.executable, [sys.executable, os.path.join(here, "http_peer.py"), *args, "--tls-cert", cert])
