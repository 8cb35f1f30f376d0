#!/usr/bin/env python3
"""Draws the application icon: OUTDIR/mvplayer.svg and OUTDIR/mvplayer-N.png for every size
the desktop's icon theme asks for (16 to 256 pixels, 8-bit RGBA).

A dark rounded square, a light play triangle, and below it a row of six level bars rising
from left to right (four green, one yellow, one red). The shapes are listed once, on a
256-unit square; the SVG names them and the PNGs are sampled from them (several samples per
pixel, so edges are smooth at every size).

Standard library only. Usage: make_icons.py OUTDIR
"""
import os
import sys

from png_writer import encode_png

SIDE = 256
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

BACK = (16, 16, 240, 240, 44)  # x0, y0, x1, y1, corner radius
BACK_TOP, BACK_BOTTOM = (58, 70, 86), (28, 35, 44)  # vertical gradient
PLAY = ((100, 56), (100, 140), (172, 98))
PLAY_COLOUR = (244, 246, 248)
GREEN, YELLOW, RED = (76, 217, 100), (255, 204, 0), (255, 59, 48)
BARS = [(48 + 28 * i, 208 - (16 + 8 * i), 68 + 28 * i, 208, colour)  # x0, y0, x1, y1, colour
        for i, colour in enumerate([GREEN, GREEN, GREEN, GREEN, YELLOW, RED])]


def hex_colour(c):
    return "#%02x%02x%02x" % c


def svg():
    x0, y0, x1, y1, r = BACK
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIDE}" height="{SIDE}" viewBox="0 0 {SIDE} {SIDE}">',
        f'  <defs><linearGradient id="back" x1="0" y1="{y0}" x2="0" y2="{y1}" gradientUnits="userSpaceOnUse">'
        f'<stop offset="0" stop-color="{hex_colour(BACK_TOP)}"/>'
        f'<stop offset="1" stop-color="{hex_colour(BACK_BOTTOM)}"/></linearGradient></defs>',
        f'  <rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" rx="{r}" fill="url(#back)"/>',
        '  <path d="M %d %d L %d %d L %d %d Z" fill="%s"/>' % (*PLAY[0], *PLAY[1], *PLAY[2], hex_colour(PLAY_COLOUR)),
    ]
    for bx0, by0, bx1, by1, colour in BARS:
        lines.append(f'  <rect x="{bx0}" y="{by0}" width="{bx1 - bx0}" height="{by1 - by0}" fill="{hex_colour(colour)}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def in_back(x, y):
    x0, y0, x1, y1, r = BACK
    if not (x0 <= x < x1 and y0 <= y < y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_play(x, y):
    def side(a, b):
        return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])

    a, b, c = PLAY
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def colour_at(x, y):
    """The icon's colour at a point of the 256-unit square, or None outside it."""
    if not in_back(x, y):
        return None
    if in_play(x, y):
        return PLAY_COLOUR
    for bx0, by0, bx1, by1, colour in BARS:
        if bx0 <= x < bx1 and by0 <= y < by1:
            return colour
    t = (y - BACK[1]) / (BACK[3] - BACK[1])
    return tuple(round(top + (bottom - top) * t) for top, bottom in zip(BACK_TOP, BACK_BOTTOM))


def raster(size):
    samples = max(4, 64 // size)  # per pixel and axis
    step = SIDE / size / samples
    img = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(samples):
                y = (py * samples + sy + 0.5) * step
                for sx in range(samples):
                    c = colour_at((px * samples + sx + 0.5) * step, y)
                    if c is not None:
                        covered += 1
                        for k in range(3):
                            total[k] += c[k]
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                alpha = round(255 * covered / (samples * samples))
                row.append(tuple(round(v / covered) for v in total) + (alpha,))
        img.append(row)
    return img


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icons.py OUTDIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "mvplayer.svg"), "w") as f:
        f.write(svg())
    for size in SIZES:
        with open(os.path.join(out, f"mvplayer-{size}.png"), "wb") as f:
            f.write(encode_png(raster(size)))


if __name__ == "__main__":
    main()
