#!/usr/bin/env python3
"""Draws the application icon (a blue rounded square, white viewfinder corner
brackets, a red record dot) at the sizes a desktop asks for. Python's standard
library only; run it again after changing the picture:

  python3 data/icons/make_icons.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (16, 24, 32, 48, 64, 128, 256)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def hexc(s):
    return tuple(int(s[i:i + 2], 16) / 255 for i in (1, 3, 5))


STOPS = [(0.0, hexc('#4fb6ff')), (0.55, hexc('#2f7bff')), (1.0, hexc('#2a5cf0'))]
RED = hexc('#ff3b30')
WHITE = (1.0, 1.0, 1.0)


def gradient(t):
    t = min(1.0, max(0.0, t))
    for (t0, c0), (t1, c1) in zip(STOPS, STOPS[1:]):
        if t <= t1:
            return mix(c0, c1, (t - t0) / (t1 - t0))
    return STOPS[-1][1]


def rounded_box(x, y, cx, cy, hw, hh, r):
    qx, qy = abs(x - cx) - hw + r, abs(y - cy) - hh + r
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def bracket(x, y):
    """Distance to the four corner brackets' centre lines (in 256 units)."""
    best = 1e9
    for sx in (-1, 1):
        for sy in (-1, 1):
            # Fold into the top-left corner: arc of radius 12 around (72, 72),
            # legs to x=100 and y=100.
            px, py = 128 + (x - 128) * -sx, 128 + (y - 128) * -sy
            cx, cy, r = 72.0, 72.0, 12.0
            if px >= cx and py <= cy:
                d = abs(py - (cy - r)) if px <= 100 else math.hypot(px - 100, py - (cy - r))
            elif py >= cy and px <= cx:
                d = abs(px - (cx - r)) if py <= 100 else math.hypot(px - (cx - r), py - 100)
            elif px < cx and py < cy:
                d = abs(math.hypot(px - cx, py - cy) - r)
            else:
                d = 1e9
            best = min(best, d)
    return best


def shade(x, y):
    """RGBA of one sample point in the 256-unit picture."""
    if rounded_box(x, y, 128, 128, 120, 120, 56) > 0:
        return (0.0, 0.0, 0.0, 0.0)
    c = gradient(((x - 8) + (y - 8)) / 480)
    if y < 128:  # gloss over the upper half
        c = mix(c, WHITE, 0.28 * (1 - (y - 8) / 120))
    if bracket(x, y) <= 8:
        c = WHITE
    d = math.hypot(x - 128, y - 128)
    if d <= 37:
        c = WHITE
    if d <= 31:
        c = RED
    return c + (1.0,)


def render(size):
    n = 4 if size >= 64 else 6
    scale = 256 / size
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = shade((px + (sx + 0.5) / n) * scale, (py + (sy + 0.5) / n) * scale)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / (n * n)
            rgb = [acc[i] / acc[3] if acc[3] else 0 for i in range(3)]
            row += bytes(int(round(v * 255)) for v in rgb) + bytes([int(round(a * 255))])
        rows.append(bytes(row))
    return png(size, size, b''.join(rows))


def png(w, h, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


if __name__ == '__main__':
    for s in SIZES:
        folder = os.path.join(HERE, 'hicolor', f'{s}x{s}', 'apps')
        os.makedirs(folder, exist_ok=True)
        data = render(s)
        with open(os.path.join(folder, 'qelvar.png'), 'wb') as f:
            f.write(data)
    web = os.path.join(HERE, '..', '..', 'web', 'src', 'assets')
    os.makedirs(web, exist_ok=True)
    with open(os.path.join(web, 'app-icon.png'), 'wb') as f:
        f.write(render(256))
