"""One-shot TCP client for listener cases: waits (at most 20 s) until the
port in the port file accepts on 127.0.0.1, sends a greeting, reads one
reply and sends it back quoted, then closes. It stops by itself."""
import argparse
import socket
import time


def exchange(port):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        sock.sendall(b"hello from python\n")
        reply = sock.recv(1024)
        sock.sendall(b"python got: " + reply)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    with open(args.port_file) as source:
        port = int(source.read())
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        try:
            exchange(port)
            return
        except ConnectionRefusedError:
            time.sleep(0.05)


if __name__ == "__main__":
    main()
