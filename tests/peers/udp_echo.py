"""UDP echo peer on 127.0.0.1: every datagram goes back to its sender."""
import socket

from peer_port import parse_args, publish_port, stop_on_term


def main():
    args = parse_args(__doc__)
    stop_on_term()
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.bind(("127.0.0.1", 0))
        publish_port(args.port_file, sock.getsockname()[1])
        while True:
            data, sender = sock.recvfrom(65536)
            sock.sendto(data, sender)


if __name__ == "__main__":
    main()
