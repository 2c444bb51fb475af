# gzip.compress of the whole file at the path given (level 6).
import gzip
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read(33554432)
print(len(gzip.compress(data, compresslevel=6, mtime=0)))
