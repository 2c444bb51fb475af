"""Zip fixtures for the archive cases: archives made by zipfile, then
patched with struct where a case needs what zipfile will not write."""
import io
import struct
import warnings
import zipfile

warnings.filterwarnings("ignore", "Duplicate name")

LOCAL = b"PK\x03\x04"
CENTRAL = b"PK\x01\x02"


def archive(entries, method=zipfile.ZIP_DEFLATED):
    """entries: (name, data) pairs or ZipInfo/data pairs."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return bytearray(buf.getvalue())


def headers(data, signature):
    at = data.find(signature)
    while at >= 0:
        yield at
        at = data.find(signature, at + 4)


def patch_declared_size(data, size):
    """Every local and central record declares `size` uncompressed bytes."""
    for at in headers(data, LOCAL):
        struct.pack_into("<I", data, at + 22, size)
    for at in headers(data, CENTRAL):
        struct.pack_into("<I", data, at + 24, size)
    return data


def set_flags(data, bits):
    for at in headers(data, LOCAL):
        flags = struct.unpack_from("<H", data, at + 6)[0]
        struct.pack_into("<H", data, at + 6, flags | bits)
    for at in headers(data, CENTRAL):
        flags = struct.unpack_from("<H", data, at + 8)[0]
        struct.pack_into("<H", data, at + 8, flags | bits)
    return data


def clear_flags(data, bits):
    for at in headers(data, LOCAL):
        flags = struct.unpack_from("<H", data, at + 6)[0]
        struct.pack_into("<H", data, at + 6, flags & ~bits)
    for at in headers(data, CENTRAL):
        flags = struct.unpack_from("<H", data, at + 8)[0]
        struct.pack_into("<H", data, at + 8, flags & ~bits)
    return data


def info(name, mode=None, host=3):
    zi = zipfile.ZipInfo(name)
    zi.create_system = host
    if mode is not None:
        zi.external_attr = mode << 16
    return zi


def cp437_archive(raw_name, data):
    """One stored entry whose name bytes are `raw_name` without the UTF-8 flag."""
    placeholder = "N" * len(raw_name)
    out = archive([(placeholder, data)], zipfile.ZIP_STORED)
    out = bytes(out).replace(placeholder.encode(), raw_name)
    return clear_flags(bytearray(out), 0x800)


def zorv_bytes(name, data):
    return "export let %s = bytes([%s])\n" % (name, ", ".join(str(b) for b in data))
