# SHA-256 of big.bin with hashlib, 64 KiB reads.
import hashlib

h = hashlib.sha256()
total = 0
with open("big.bin", "rb") as f:
    while chunk := f.read(65536):
        h.update(chunk)
        total += len(chunk)
print(h.hexdigest(), total)
