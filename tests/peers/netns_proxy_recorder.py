"""A listener posing as the proxy of the environment: it appends the first
line of every request it gets (a proxied GET or a CONNECT) to --log before
answering 502, so a case can show which requests went through a proxy.
Writes "ready" to --ready once it listens; runs until killed.

    netns_proxy_recorder.py --host H --port P --log FILE --ready FILE
"""
import argparse
import socketserver
import threading

LOCK = threading.Lock()


class Handler(socketserver.StreamRequestHandler):
    log = None

    def handle(self):
        line = self.rfile.readline(8192).decode("latin-1").rstrip("\r\n")
        with LOCK, open(self.log, "a") as out:
            out.write(line + "\n")
        self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()
    Handler.log = args.log
    open(args.log, "a").close()
    server = Server((args.host, args.port), Handler)
    with open(args.ready, "w") as out:
        out.write("ready\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
