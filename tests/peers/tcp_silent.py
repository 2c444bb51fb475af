"""TCP peer on 127.0.0.1 that accepts connections and never answers."""
import socket

from peer_port import parse_args, publish_port, stop_on_term


def main():
    args = parse_args(__doc__)
    stop_on_term()
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    publish_port(args.port_file, server.getsockname()[1])
    held = []
    while True:
        connection, _ = server.accept()
        held.append(connection)


if __name__ == "__main__":
    main()
