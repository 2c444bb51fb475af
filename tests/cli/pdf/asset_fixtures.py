# Writes small image and font assets into the working directory: one file
# per case, most of them headers alone, made by hand.
import random
import shutil
import struct
import zlib


def save(name, data):
    with open(name, 'wb') as f:
        f.write(data)


def png(width, height):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    raw = (b'\0' + b'\xff\x00\x00' * width) * height
    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw)) +
            chunk(b'IEND', b''))


def jpeg_header(width, height):
    sof = struct.pack('>BHHB', 8, height, width, 3) + b'\x01\x11\x00\x02\x11\x01\x03\x11\x01'
    return b'\xff\xd8' + b'\xff\xc0' + struct.pack('>H', len(sof) + 2) + sof


def gif(width, height):
    return b'GIF89a' + struct.pack('<HHBBB', width, height, 0, 0, 0) + b'\x3b'


def bmp(width, height):
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, 0, 2835, 2835, 0, 0)
    row = (width * 3 + 3) // 4 * 4
    body = b'\0' * row * height
    return b'BM' + struct.pack('<IHHI', 54 + len(body), 0, 0, 54) + info + body


def webp_lossless(width, height):
    bits = (width - 1) | ((height - 1) << 14)
    payload = b'\x2f' + struct.pack('<I', bits) + b'\0' * 3
    chunk = b'VP8L' + struct.pack('<I', len(payload)) + payload
    return b'RIFF' + struct.pack('<I', 4 + len(chunk)) + b'WEBP' + chunk


def tiff(width, height):
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, 8 + 2 + 12 * 9 + 4), (277, 3, 1, 1), (278, 4, 1, height), (279, 4, 1, width * height)]
    ifd = struct.pack('<H', len(entries))
    for tag, kind, count, value in entries:
        ifd += struct.pack('<HHII', tag, kind, count, value)
    ifd += struct.pack('<I', 0)
    return b'II*\0' + struct.pack('<I', 8) + ifd + b'\0' * (width * height)


def dds(width, height, header_size=124):
    pixel_format = struct.pack('<II4sIIIII', 32, 0x41, b'\0\0\0\0', 32, 0xff0000, 0xff00, 0xff, 0xff000000)
    header = struct.pack('<IIIIIII', header_size, 0x100f, height, width, width * 4, 0, 0) + b'\0' * 44
    header += pixel_format + struct.pack('<IIIII', 0x1000, 0, 0, 0, 0)
    return b'DDS ' + header + b'\0' * (width * height * 4)


def ico(side, offset=22):
    image = png(1, 1)
    entry = struct.pack('<BBBBHHII', side % 256, side % 256, 0, 0, 1, 32, len(image), offset)
    return b'\0\0\x01\0' + struct.pack('<H', 1) + entry + image


def hdr(width, height):
    return b'#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n' % (height, width) + b'\x80\x80\x80\x80' * width * height


def exr(width, height):
    def attribute(name, kind, value):
        return name + b'\0' + kind + b'\0' + struct.pack('<i', len(value)) + value
    channels = b'Y\0' + struct.pack('<iBBBBii', 1, 0, 0, 0, 0, 1, 1) + b'\0'
    window = struct.pack('<iiii', 0, 0, width - 1, height - 1)
    header = (attribute(b'channels', b'chlist', channels) + attribute(b'compression', b'compression', b'\0') +
              attribute(b'dataWindow', b'box2i', window) + attribute(b'displayWindow', b'box2i', window) +
              attribute(b'lineOrder', b'lineOrder', b'\0') +
              attribute(b'pixelAspectRatio', b'float', struct.pack('<f', 1.0)) +
              attribute(b'screenWindowCenter', b'v2f', struct.pack('<ff', 0, 0)) +
              attribute(b'screenWindowWidth', b'float', struct.pack('<f', 1.0)) + b'\0')
    start = 8 + len(header) + 8 * height
    offsets = b''.join(struct.pack('<Q', start + y * (8 + 2 * width)) for y in range(height))
    lines = b''.join(struct.pack('<ii', y, 2 * width) + b'\0\0' * width for y in range(height))
    return b'\x76\x2f\x31\x01' + struct.pack('<I', 2) + header + offsets + lines


def qoi(width, height):
    return b'qoif' + struct.pack('>IIBB', width, height, 4, 0) + b'\xfe\xff\x00\x00' + b'\0' * 7 + b'\x01'


def farbfeld(width, height):
    return b'farbfeld' + struct.pack('>II', width, height) + b'\0' * (8 * width * height)


save('png_1x1', png(1, 1))
save('png_4096x1', png(4096, 1))
save('png_4097x1', png(4097, 1))
save('png_bad_header', png(1, 1)[:16])
save('jpeg_2x3', jpeg_header(2, 3))
save('jpeg_truncated', b'\xff\xd8\xff\xe0\x00\x10JFIF')
save('gif_5x1', gif(5, 1))
save('bmp_3x2', bmp(3, 2))
save('webp_2x2', webp_lossless(2, 2))
save('webp_bad', b'RIFF\x10\0\0\0WEBPVP8 \0\0\0\0')
save('tiff_2x2', tiff(2, 2))
save('tiff_no_directory', b'II*\0' + struct.pack('<I', 4096))
save('dds_4x4', dds(4, 4))
save('dds_5000x4', dds(5000, 4))
save('dds_bad_size', dds(4, 4, header_size=100))
save('ico_16', ico(16))
save('ico_bad_offset', ico(16, offset=4000))
save('hdr_2x1', hdr(2, 1))
save('exr_3x2', exr(3, 2))
save('exr_bad', b'\x76\x2f\x31\x01' + b'\xff' * 12)
save('qoi_6x1', qoi(6, 1))
save('qoi_0x1', qoi(0, 1))
save('farbfeld_1x7', farbfeld(1, 7))
save('pbm_ascii_3x1', b'P1\n# a comment\n3 1\n1 0 1\n')
save('pgm_ascii_bad_maxval', b'P2\n1 1\n0\n0\n')
save('ppm_ascii_1x1', b'P3 1 1 255 0 0 0\n')
save('pbm_binary_8x2', b'P4\n8 2\n\0\0')
save('pgm_binary_2x2', b'P5\n2 2\n255\n\0\0\0\0')
save('ppm_binary_4097x1', b'P6\n4097 1\n255\n' + b'\0' * 3 * 4097)
save('pam_2x3', b'P7\nWIDTH 2\nHEIGHT 3\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n' + b'\0' * 6)
save('pam_no_end', b'P7\nWIDTH 2\nHEIGHT 3\nDEPTH 1\nMAXVAL 255\n')
save('avif', b'\0\0\0\x1cftypavif\0\0\0\0avifmif1miaf' + b'\0' * 64)
save('random', b'Z' + random.Random(7).randbytes(255))
save('image_over_limit', png(1, 1) + b'\0' * (5242880 - len(png(1, 1)) + 1))

save('font_collection', b'ttcf\0\1\0\0' + b'\0' * 64)
save('font_11_bytes', b'\0\1\0\0' + b'\0' * 7)
save('font_no_tables', b'\0\1\0\0' + b'\0' * 60)
save('font_unknown', b'wOFF' + b'\0' * 60)
shutil.copy('/usr/share/fonts/opentype/freefont/FreeSans.otf', 'font_otf')
shutil.copy('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 'font_ttf')
