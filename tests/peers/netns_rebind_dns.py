"""A DNS responder whose answers move: the first A query for a name under
rebind.test answers 198.51.100.7, every later one 127.0.0.1 (TTL 0), the
way a rebinding attacker's server would. Other names get NXDOMAIN, AAAA
queries no records. Standard library only; writes "ready" to --ready
once it listens and runs until killed.

    netns_rebind_dns.py --host 127.0.0.1 --port 53 --ready FILE
"""
import argparse
import socket
import struct

A, AAAA = 1, 28
FIRST, LATER = bytes([198, 51, 100, 7]), bytes([127, 0, 0, 1])


def question(packet):
    """The asked name (lower-cased), its type, and where the question ends."""
    labels, offset = [], 12
    while packet[offset]:
        length = packet[offset]
        labels.append(packet[offset + 1:offset + 1 + length].decode("ascii", "replace").lower())
        offset += 1 + length
    qtype = struct.unpack("!H", packet[offset + 1:offset + 3])[0]
    return ".".join(labels), qtype, offset + 5


def answer(packet, asked):
    name, qtype, end = question(packet)
    ours = name.endswith(".rebind.test")
    records = b""
    count = 0
    if ours and qtype == A:
        address = LATER if name in asked else FIRST
        asked.add(name)
        records = b"\xc0\x0c" + struct.pack("!HHIH", A, 1, 0, 4) + address
        count = 1
    rcode = 0 if ours else 3
    flags = 0x8400 | (packet[2] & 0x01) << 8 | rcode
    header = packet[:2] + struct.pack("!HHHHH", flags, 1, count, 0, 0)
    return header + packet[12:end] + records


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=53)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.host, args.port))
    with open(args.ready, "w") as out:
        out.write("ready\n")
    asked = set()
    while True:
        packet, peer = sock.recvfrom(4096)
        if len(packet) < 17:
            continue
        try:
            sock.sendto(answer(packet, asked), peer)
        except (IndexError, struct.error):
            continue


if __name__ == "__main__":
    main()
