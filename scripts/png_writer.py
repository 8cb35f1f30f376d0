"""PNG encoding for the picture-drawing scripts (standard library only).

encode_png(img) takes rows of pixels, each an (r, g, b) or an (r, g, b, a) tuple of 0..255,
and answers the bytes of an 8-bit RGB or RGBA PNG without interlacing.
"""
import struct
import zlib


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(img):
    height, width, depth = len(img), len(img[0]), len(img[0][0])
    raw = bytearray()
    prev = bytes(width * depth)
    for row in img:
        line = bytes(c for px in row for c in px)
        # Filter "Up" (2) when it helps, otherwise none.
        up = bytes((line[i] - prev[i]) & 0xFF for i in range(len(line)))
        if sum(min(b, 256 - b) for b in up) < sum(min(b, 256 - b) for b in line):
            raw += b"\x02" + up
        else:
            raw += b"\x00" + line
        prev = line
    colour_type = {3: 2, 4: 6}[depth]  # RGB or RGBA
    ihdr = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", ihdr) + _chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + _chunk(b"IEND", b""))
