#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Whether two PNG files hold the same picture: the same size, colour type and
pixels, however each was compressed (filters, zlib settings, chunks).

    bench/same_png_pixels.py A.png B.png     exit 0 when they do, 1 when not

For the pictures snrmap writes: 8 bits per sample, grey or RGB, not
interlaced. Only the standard library, so that the benchmarks need nothing
installed beside Python.
"""
import struct
import sys
import zlib


def pixels(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG file")
    at, header, compressed = 8, None, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (0, 2) or interlace != 0:
        raise ValueError(path + ": not an 8-bit grey or RGB picture without interlacing")
    step = 1 if colour == 0 else 3
    stride = width * step
    raw = zlib.decompress(b"".join(compressed))
    rows, previous = [], bytearray(stride)
    for r in range(height):
        kind = raw[r * (stride + 1)]
        line = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        if kind == 2:  # the usual ones first, whole rows at a time
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
            kind = 0
        for i in range(stride if kind != 0 else 0):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, colour, b"".join(rows)


if __name__ == "__main__":
    sys.exit(0 if pixels(sys.argv[1]) == pixels(sys.argv[2]) else 1)
