# Tiny files whose headers declare pictures far larger than their data, empty
# files, and one whole picture too large for a 400 MB memory limit.
import struct
import zlib


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def riff(kind, payload):
    chunk = kind + struct.pack('<I', len(payload)) + payload + b'\0' * (len(payload) & 1)
    return b'RIFF' + struct.pack('<I', 4 + len(chunk)) + b'WEBP' + chunk


side = 8192
# 8192 x 8192 RGBA at 16 bits with one inflated byte behind it.
write('lying.png', b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 16, 6, 0, 0, 0)) +
      png_chunk(b'IDAT', zlib.compress(b'\0')) + png_chunk(b'IEND', b''))
# A lossy key frame of 8192 x 8192 whose first partition is 20 bytes.
tag = 0 | 0 << 1 | 1 << 4 | 20 << 5
write('lying.webp', riff(b'VP8 ', struct.pack('<I', tag)[:3] + b'\x9d\x01\x2a' + struct.pack('<HH', side, side) +
                         b'\0' * 30))
# A lossless frame of 8192 x 8192 with nothing after its header.
write('cut.webp', riff(b'VP8L', b'\x2f' + struct.pack('<I', (side - 1) | (side - 1) << 14 | 1 << 28) + b'\0' * 4))
# Baseline gray 8192 x 8192 with a handful of scan bytes.
dqt = b'\xff\xdb' + struct.pack('>H', 67) + b'\0' + b'\1' * 64
sof = b'\xff\xc0' + struct.pack('>HBHHB', 11, 8, side, side, 1) + b'\x01\x11\x00'
sos = b'\xff\xda' + struct.pack('>HB', 8, 1) + b'\x01\x00' + b'\x00\x3f\x00'
write('lying.jpg', b'\xff\xd8' + dqt + sof + sos + b'\0' * 16 + b'\xff\xd9')
# A screen and a frame of 8192 x 8192 with a few bytes of LZW data.
write('lying.gif', b'GIF89a' + struct.pack('<HHBBB', side, side, 0x80, 0, 0) + b'\0' * 6 + b'\x2c' +
      struct.pack('<HHHHB', 0, 0, side, side, 0) + b'\x02\x02\x4c\x01\x00\x3b')
# Uncompressed 8192 x 8192 RGB whose one strip is far past the end of the file.
entries = [(256, 4, 1, side), (257, 4, 1, side), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 2), (273, 4, 1, 200),
           (277, 3, 1, 3), (278, 4, 1, side), (279, 4, 1, side * side * 3)]
ifd = struct.pack('<H', len(entries))
for tag_id, kind, count, value in entries:
    ifd += struct.pack('<HHI', tag_id, kind, count) + (struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value))
write('lying.tif', b'II*\0' + struct.pack('<I', 8) + ifd + struct.pack('<I', 0) + b'\0' * 64)
# 8192 x 8192 at 24 bits with no pixel rows.
write('lying.bmp', b'BM' + struct.pack('<IHHI', 54, 0, 0, 54) +
      struct.pack('<IiiHHIIiiII', 40, side, side, 1, 24, 0, 0, 0, 0, 0, 0))
for name in ('empty.gif', 'empty.tif', 'empty.png', 'empty.webp', 'empty.jpg', 'empty.bmp'):
    write(name, b'')
# A whole 8192 x 8192 RGBA picture of zero rows: 256 KiB of file, 512 MiB of samples.
rows = zlib.compressobj(9)
row = bytes(1 + side * 4)
idat = b''.join(rows.compress(row) for _ in range(side)) + rows.flush()
write('blank.png', b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 6, 0, 0, 0)) +
      png_chunk(b'IDAT', idat) + png_chunk(b'IEND', b''))
