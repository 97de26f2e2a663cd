#!/usr/bin/env python3
"""Draws the brand images once; the PNGs are committed under ui/public/.

icon.png and gantrove-circle.png (the same bytes): the round mark, 256 x 256 RGBA.
gantrove-mark.png: the mark beside three signal bars, 408 x 214 RGBA.
Standard library only; 4 x 4 supersampling for smooth edges.
"""
import math
import os
import struct
import sys
import zlib

TOP = (255, 45, 85)      # gradient start (upper left)
BOTTOM = (123, 47, 247)  # gradient end (lower right)
WHITE = (255, 255, 255)
SS = 4


def png(width, height, pixels):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw += pixels[y * width * 4:(y + 1) * width * 4]

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def render(width, height, sample):
    """sample(x, y) -> (r, g, b, a) with a in 0..1, at sub-pixel positions."""
    out = bytearray(width * height * 4)
    for y in range(height):
        for x in range(width):
            r = g = b = a = 0.0
            for sy in range(SS):
                for sx in range(SS):
                    cr, cg, cb, ca = sample(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS)
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            i = (y * width + x) * 4
            if a > 0:
                out[i:i + 4] = bytes((round(r / a), round(g / a), round(b / a), round(a * 255 / (SS * SS))))
    return out


def mark_sample(cx, cy, radius):
    def sample(x, y):
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy)
        if d > radius:
            return (0, 0, 0, 0.0)
        t = min(1.0, max(0.0, ((dx + dy) / (2 * radius)) + 0.5))
        colour = mix(TOP, BOTTOM, t)
        s = radius / 124.0
        # a dot with two pairs of waves to its left and right: the live signal
        if d <= 22 * s:
            return WHITE + (1.0,)
        if abs(dx) > abs(dy) * 1.2:
            for wave in (54 * s, 86 * s):
                if abs(d - wave) <= 7 * s:
                    return WHITE + (1.0,)
        return colour + (1.0,)
    return sample


def icon():
    return png(256, 256, render(256, 256, mark_sample(128, 128, 124)))


def wordmark():
    width, height = 408, 214
    circle = mark_sample(107, 107, 95)
    bars = [(225, 62, 385), (225, 99, 350), (225, 136, 305)]  # x0, centre y, x1

    def sample(x, y):
        c = circle(x, y)
        if c[3] > 0:
            return c
        for x0, yc, x1 in bars:
            half = 12
            if x0 <= x <= x1 and abs(y - yc) <= half:
                return mix(TOP, BOTTOM, (x - x0) / (x1 - x0)) + (1.0,)
            for ex in (x0, x1):  # round caps
                if math.hypot(x - ex, y - yc) <= half:
                    return mix(TOP, BOTTOM, (ex - x0) / (x1 - x0)) + (1.0,)
        return (0, 0, 0, 0.0)

    return png(width, height, render(width, height, sample))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "ui", "public")
    os.makedirs(out, exist_ok=True)
    data = icon()
    for name in ("icon.png", "gantrove-circle.png"):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    with open(os.path.join(out, "gantrove-mark.png"), "wb") as f:
        f.write(wordmark())


if __name__ == "__main__":
    main()
