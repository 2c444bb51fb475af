"""A small authoritative DNS responder for the DNS lookup cases, standard
library only. It answers UDP queries from a fixed table, writes "ready" to
the file named by --ready once it listens, and runs until killed.

    dns_responder.py --host 127.0.0.1 --port 53 --ready FILE

Names under example. exist as the table says, and a known name without records
of the asked type answers NOERROR with no records; other names under example.
answer NXDOMAIN, every name elsewhere NOERROR with no records. Names under
silent.example get no answer at all."""
import argparse
import ipaddress
import socket
import struct

A, CNAME, PTR, MX, TXT, AAAA, TLSA = 1, 5, 12, 15, 16, 28, 52
TTL = 300


def name_wire(name):
    out = b""
    for label in name.rstrip(".").split("."):
        if label:
            out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def a(addr):
    return A, ipaddress.IPv4Address(addr).packed


def aaaa(addr):
    return AAAA, ipaddress.IPv6Address(addr).packed


def cname(target):
    return CNAME, name_wire(target)


def mx(preference, exchange):
    return MX, struct.pack("!H", preference) + name_wire(exchange)


def txt(*strings):
    return TXT, b"".join(bytes([len(s)]) + s for s in strings)


def ptr(target):
    return PTR, name_wire(target)


def tlsa(usage, selector, matching, data):
    return TLSA, bytes([usage, selector, matching]) + data


# owner name -> the records it holds; a CNAME makes the responder follow
# it within the table, as an authoritative server of the whole zone would.
TABLE = {
    "two.example": [a("192.0.2.9"), a("192.0.2.10"), a("192.0.2.9")],
    "v6.example": [aaaa("2001:db8::2"), aaaa("2001:db8::1")],
    "one.example": [a("192.0.2.1")],
    "alias-one.example": [cname("one.example")],
    "alias-two.example": [cname("two.example")],
    "alias-void.example": [cname("nothing.example")],
    "mail.example": [mx(10, "Mail2.Example."), mx(10, "mail1.example."), mx(5, "mx0.example."), mx(10, "mail1.example.")],
    "text.example": [txt(b"hello ", b"world"), txt(b"bad \xff byte")],
    "7.0.32.172.in-addr.arpa": [ptr("Host7.Example.")],
    "7.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.6.8.4.1.0.0.2.ip6.arpa": [ptr("v6host.example.")],
    "_443._tcp.tlsa.example": [tlsa(3, 1, 1, b"\xab\x01"), tlsa(3, 1, 1, b"\xab\x01")],
    "xn--bcher-kva.example": [a("192.0.2.77")],
    "many.example": [a("198.51.100.%d" % i) for i in range(1, 41)],
    # Names under the special-use zones a development resolver serves.
    "dev.test": [a("192.0.2.60")],
    "printer.home.arpa": [a("192.0.2.61")],
    "staging.invalid": [a("192.0.2.62")],
    "5.0.0.10.in-addr.arpa": [ptr("nas.example.")],
    "hidden.onion": [a("192.0.2.63")],
}


def read_name(packet, offset):
    labels = []
    while True:
        length = packet[offset]
        offset += 1
        if length == 0:
            return ".".join(labels).lower(), offset
        labels.append(packet[offset:offset + length].decode("ascii", "replace"))
        offset += length


def answer_records(qname, qtype):
    """The answer section for (qname, qtype): CNAMEs followed, then the
    records of the type; None when the name is unknown."""
    records = []
    name = qname
    for _ in range(8):
        held = TABLE.get(name)
        if held is None:
            return records if records else None, name
        aliases = [rdata for kind, rdata in held if kind == CNAME]
        if aliases and qtype != CNAME:
            records.append((name, CNAME, aliases[0]))
            target = aliases[0]
            name, _ = read_name(target, 0)
            continue
        records.extend((name, kind, rdata) for kind, rdata in held if kind == qtype)
        return records, name
    return records, name


def respond(query):
    ident, flags, qdcount = struct.unpack("!HHH", query[:6])
    if qdcount != 1:
        return struct.pack("!HHHHHH", ident, 0x8001 | (flags & 0x0100), 0, 0, 0, 0)
    qname, offset = read_name(query, 12)
    qtype, qclass = struct.unpack("!HH", query[offset:offset + 4])
    if qname.startswith("silent."):
        return None
    question = query[12:offset + 4]
    records, final = answer_records(qname, qtype)
    rcode = 0
    if records is None:
        records = []
        # The root and names beyond the table exist without records, so a
        # validating resolver's key queries get an empty answer.
        rcode = 3 if qname.endswith("example") else 0
    elif final not in TABLE and final.endswith("example"):
        rcode = 3
    body = b""
    for owner, kind, rdata in records:
        body += name_wire(owner) + struct.pack("!HHIH", kind, 1, TTL, len(rdata)) + rdata
    # QR, AA and RD copied, RA set.
    reply_flags = 0x8400 | (flags & 0x0100) | 0x0080 | rcode
    header = struct.pack("!HHHHHH", ident, reply_flags, 1, len(records), 0, 0)
    return header + question + body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=53)
    parser.add_argument("--ready", required=True)
    options = parser.parse_args()
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind((options.host, options.port))
    with open(options.ready, "w") as ready:
        ready.write("ready\n")
    while True:
        query, peer = server.recvfrom(4096)
        try:
            reply = respond(query)
        except (IndexError, struct.error, UnicodeError):
            continue
        if reply is not None:
            server.sendto(reply, peer)


if __name__ == "__main__":
    main()
