# Writes the small picture files the image cases read, into the working
# directory: PNG by zlib, BMP, GIF and TIFF by hand.
import struct
import zlib


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)


# The seven passes of an interlaced PNG: first column, first row, steps.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(path, width, height, rows, color_type, depth=8, extra=b'', interlaced=False):
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    raw = b''
    for x0, y0, dx, dy in passes:
        if x0 >= width:
            continue
        for row in rows[y0::dy]:
            raw += b'\0'
            for pixel in row[x0::dx]:
                raw += b''.join(struct.pack('>H', v) for v in pixel) if depth == 16 else bytes(pixel)
    header = struct.pack('>IIBBBBB', width, height, depth, color_type, 0, 0, 1 if interlaced else 0)
    data = (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', header) + extra + png_chunk(b'IDAT', zlib.compress(raw)) +
            png_chunk(b'IEND', b''))
    with open(path, 'wb') as f:
        f.write(data)
    return data


def bmp(path, width, height, rows, bits=24, top_down=False, palette=None):
    # rows: top to bottom; 24-bit rows hold (r, g, b), 8-bit rows palette indices,
    # 32-bit rows (r, g, b, a) written with BI_BITFIELDS masks.
    row_bytes = (width * bits + 31) // 32 * 4
    body = b''
    order = rows if top_down else list(reversed(rows))
    for row in order:
        line = b''
        for px in row:
            if bits == 24:
                line += bytes((px[2], px[1], px[0]))
            elif bits == 32:
                line += bytes((px[2], px[1], px[0], px[3]))
            else:
                line += bytes((px,))
        body += line + b'\0' * (row_bytes - len(line))
    extra = b''
    compression = 0
    if bits == 32:
        compression = 3
        extra = struct.pack('<IIII', 0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000)
    colours = b''
    if palette:
        colours = b''.join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    info = struct.pack('<IiiHHIIiiII', 40 if bits != 32 else 56, width, -height if top_down else height, 1, bits,
                       compression, len(body), 2835, 2835, len(palette or []), 0)
    offset = 14 + len(info) + len(extra) + len(colours)
    data = b'BM' + struct.pack('<IHHI', offset + len(body), 0, 0, offset) + info + extra + colours + body
    with open(path, 'wb') as f:
        f.write(data)


def gif(path, width, height, palette, indices, transparent=None, interlaced=False):
    # LZW with a clear code after every two literals, so codes stay 3 bits wide.
    # Interlaced rows go every eighth from 0, every eighth from 4, every fourth
    # from 2, every second from 1.
    if interlaced:
        order = [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(start, height, step)]
        indices = [indices[y * width + x] for y in order for x in range(width)]
    min_size = 2
    clear, end = 4, 5
    codes = []
    for i, index in enumerate(indices):
        if i % 2 == 0:
            codes.append(clear)
        codes.append(index)
    codes.append(end)
    bits, count, out = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += 3
        while count >= 8:
            out.append(bits & 0xff)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xff)
    table = b''.join(bytes(c) for c in palette) + b'\0' * (3 * (4 - len(palette)))
    data = b'GIF89a' + struct.pack('<HHBBB', width, height, 0x81, 0, 0) + table
    if transparent is not None:
        data += b'\x21\xf9\x04\x01\x00\x00' + bytes((transparent,)) + b'\x00'
    data += b'\x2c' + struct.pack('<HHHHB', 0, 0, width, height, 0x40 if interlaced else 0) + bytes((min_size,))
    for i in range(0, len(out), 255):
        block = bytes(out[i:i + 255])
        data += bytes((len(block),)) + block
    data += b'\x00\x3b'
    with open(path, 'wb') as f:
        f.write(data)


def tiff(path, width, height, rows):
    pixels = b''.join(bytes(px) for row in rows for px in row)
    entries = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 3, None), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, None), (277, 3, 1, 3), (278, 3, 1, height), (279, 4, 1, len(pixels)), (284, 3, 1, 1)]
    ifd_size = 2 + 12 * len(entries) + 4
    bits_at = 8 + ifd_size
    pixels_at = bits_at + 6
    ifd = struct.pack('<H', len(entries))
    for tag, kind, count, value in entries:
        if tag == 258:
            value = bits_at
        if tag == 273:
            value = pixels_at
        packed = struct.pack('<HI', value, 0)[:4] if kind == 3 and count == 1 else struct.pack('<I', value)
        ifd += struct.pack('<HHI', tag, kind, count) + packed
    ifd += struct.pack('<I', 0)
    data = b'II*\0' + struct.pack('<I', 8) + ifd + struct.pack('<HHH', 8, 8, 8) + pixels
    with open(path, 'wb') as f:
        f.write(data)


# 4x3 RGBA: red rises along x, green down y, blue fixed; the first column half transparent.
rgba = [[(x * 60, y * 80, 100, 128 if x == 0 else 255) for x in range(4)] for y in range(3)]
png('rgba.png', 4, 3, rgba, 6)
png('gray.png', 2, 2, [[(0,), (255,)], [(100,), (200,)]], 0)
png('deep.png', 2, 1, [[(65535, 0, 1000), (256, 512, 768)]], 2, depth=16)
png('palette.png', 2, 1, [[(0,), (1,)]], 3,
    extra=png_chunk(b'PLTE', bytes((10, 20, 30, 40, 50, 60))) + png_chunk(b'tRNS', bytes((255, 0))))
data = png('photo.PNG', 1, 1, [[(1, 2, 3)]], 2)
with open('noext', 'wb') as f:
    f.write(data)
with open('truncated.png', 'wb') as f:
    f.write(data[:40])
with open('notes.xyz', 'wb') as f:
    f.write(data)
with open('fake.bmp', 'wb') as f:
    f.write(b'this is not a bitmap')
# A header claiming 100000 x 100000 pixels with no data behind it.
with open('huge.png', 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', 100000, 100000, 8, 6, 0, 0, 0)) +
            png_chunk(b'IDAT', zlib.compress(b'\0')) + png_chunk(b'IEND', b''))
with open('huge.bmp', 'wb') as f:
    f.write(b'BM' + struct.pack('<IHHI', 54, 0, 0, 54) +
            struct.pack('<IiiHHIIiiII', 40, 60000, 60000, 1, 24, 0, 0, 0, 0, 0, 0))
bmp('plain.bmp', 3, 2, [[(255, 0, 0), (0, 255, 0), (0, 0, 255)], [(1, 2, 3), (4, 5, 6), (7, 8, 9)]])
bmp('topdown.bmp', 2, 2, [[(10, 20, 30), (40, 50, 60)], [(70, 80, 90), (100, 110, 120)]], top_down=True)
bmp('indexed.bmp', 3, 1, [[0, 1, 1]], bits=8, palette=[(200, 100, 50), (5, 6, 7)])
bmp('alpha.bmp', 1, 1, [[(9, 8, 7, 64)]], bits=32)
gif('still.gif', 3, 2, [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)], [0, 1, 2, 3, 2, 1], transparent=3)
# Interlaced: every row differs, so a row put in the wrong place shows.
png('adam7.png', 5, 7, [[(x * 40 + y * 3,) for x in range(5)] for y in range(7)], 0, interlaced=True)
gif('woven.gif', 2, 11, [(255, 0, 0), (0, 255, 0), (0, 0, 255), (9, 9, 9)], [y % 4 for y in range(11) for x in range(2)],
    interlaced=True)
tiff('strip.tif', 2, 2, [[(1, 2, 3), (4, 5, 6)], [(7, 8, 9), (10, 11, 12)]])
# Names with a picture's extension that are no regular file.
import os
os.mkdir('folder.png')
os.mkfifo('pipe.png')
