# The same frames as the stream AEAD file, sealed or opened with AESGCM:
# 65536-byte chunks, header-bound associated data, fsync before the end.
import hashlib, os, struct, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

CHUNK = 65536
aead = AESGCM(hashlib.sha256(b"bench key").digest())


def seal(src, dst):
    digest = hashlib.sha256()
    header = b"ZORVAEAD1" + os.urandom(8) + struct.pack(">I", CHUNK)
    with open(src, "rb") as fin, open(dst, "wb") as fout:
        fout.write(header)
        index = 0
        while True:
            piece = fin.read(CHUNK)
            kind = 1 if piece else 0
            head = struct.pack(">BII", kind, index, len(piece))
            fout.write(head + aead.encrypt(header[9:17] + struct.pack(">I", index), piece, header + head))
            if not piece:
                break
            digest.update(piece)
            index += 1
        fout.flush()
        os.fsync(fout.fileno())
    return digest.hexdigest()


def open_file(src, dst):
    digest = hashlib.sha256()
    with open(src, "rb") as fin, open(dst, "wb") as fout:
        header = fin.read(21)
        while True:
            head = fin.read(9)
            kind, index, length = struct.unpack(">BII", head)
            body = fin.read(length + 16)
            piece = aead.decrypt(header[9:17] + struct.pack(">I", index), body, header + head)
            if kind == 0:
                break
            fout.write(piece)
            digest.update(piece)
        fout.flush()
        os.fsync(fout.fileno())
    return digest.hexdigest()


if __name__ == "__main__":
    mode, src, dst = sys.argv[1:4]
    print(seal(src, dst) if mode == "seal" else open_file(src, dst))
