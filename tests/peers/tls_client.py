"""One-shot TLS client for server cases. Waits (at most 20 s) until the
port in the port file accepts on 127.0.0.1, then makes three connections
in turn: a verified TLS exchange (a greeting naming the protocol, one reply
read and sent back quoted, then a close without close-notify), plain text
where a handshake belongs, and one that stays silent until the server
gives up. It stops by itself."""
import argparse
import socket
import ssl
import time


def connect(port):
    deadline = time.monotonic() + 20
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=10)
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def verified_exchange(port, cafile):
    context = ssl.create_default_context(cafile=cafile)
    with context.wrap_socket(connect(port), server_hostname="localhost") as tls:
        tls.sendall(f"hello from python over {tls.version()}\n".encode())
        reply = tls.recv(1024)
        tls.sendall(b"python got: " + reply)


def plain_text(port):
    with connect(port) as sock:
        sock.sendall(b"GET / HTTP/1.0\r\n\r\n")
        try:
            sock.recv(1024)
        except OSError:
            pass


def silent(port):
    with connect(port) as sock:
        try:
            sock.recv(1024)
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cafile", required=True)
    args = parser.parse_args()
    with open(args.port_file) as source:
        port = int(source.read())
    verified_exchange(port, args.cafile)
    plain_text(port)
    silent(port)


if __name__ == "__main__":
    main()
