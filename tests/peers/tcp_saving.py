"""Saving TCP peer on 127.0.0.1. A client sends a line with a byte count and
then that many bytes; the peer stores them in a file of the save directory
and answers with the count and the SHA-256 of what it stored."""
import hashlib
import os
import socketserver
import threading

from peer_port import parse_args, publish_port, stop_on_term

counter = iter(range(1, 1 << 62))
counter_lock = threading.Lock()


class Saver(socketserver.StreamRequestHandler):
    def handle(self):
        header = self.rfile.readline(32)
        if not header.strip().isdigit():
            self.wfile.write(b"bad header\n")
            return
        remaining = int(header)
        with counter_lock:
            number = next(counter)
        path = os.path.join(self.server.save_dir, f"received-{number}.bin")
        digest = hashlib.sha256()
        saved = 0
        with open(path, "wb") as out:
            while remaining > 0:
                data = self.rfile.read1(min(remaining, 65536))
                if not data:
                    break
                out.write(data)
                digest.update(data)
                saved += len(data)
                remaining -= len(data)
        self.wfile.write(f"{saved} {digest.hexdigest()}\n".encode())


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    args = parse_args(__doc__)
    stop_on_term()
    os.makedirs(args.save_dir, exist_ok=True)
    with Server(("127.0.0.1", 0), Saver) as server:
        server.save_dir = args.save_dir
        publish_port(args.port_file, server.server_address[1])
        server.serve_forever()


if __name__ == "__main__":
    main()
