"""TCP echo peer on 127.0.0.1: every connection gets back what it sends."""
import socketserver

from peer_port import parse_args, publish_port, stop_on_term


class Echo(socketserver.BaseRequestHandler):
    def handle(self):
        while True:
            data = self.request.recv(65536)
            if not data:
                return
            self.request.sendall(data)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    args = parse_args(__doc__)
    stop_on_term()
    with Server(("127.0.0.1", 0), Echo) as server:
        publish_port(args.port_file, server.server_address[1])
        server.serve_forever()


if __name__ == "__main__":
    main()
