"""TLS peer on 127.0.0.1: `openssl s_server -rev` (each line comes back
reversed) with a certificate for localhost and 127.0.0.1 made at start in
the save directory (cert.pem, key.pem, and cert.sha256, the fingerprint of
its DER form). The server stops with this process."""
import hashlib
import os
import ssl
import subprocess

from peer_port import parse_args, publish_port, stop_on_term


def make_certificate(directory):
    os.makedirs(directory, exist_ok=True)
    cert, key = os.path.join(directory, "cert.pem"), os.path.join(directory, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-days", "1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    os.chmod(key, 0o600)
    with open(cert) as source:
        der = ssl.PEM_cert_to_DER_cert(source.read())
    with open(os.path.join(directory, "cert.sha256"), "w") as out:
        out.write(hashlib.sha256(der).hexdigest() + "\n")
    return cert, key


def main():
    args = parse_args(__doc__)
    stop_on_term()
    cert, key = make_certificate(args.save_dir)
    server = subprocess.Popen(["openssl", "s_server", "-rev", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        for line in server.stdout:
            if line.startswith("ACCEPT "):
                publish_port(args.port_file, int(line.rsplit(":", 1)[1]))
    finally:
        server.terminate()
        server.wait(timeout=10)


if __name__ == "__main__":
    main()
