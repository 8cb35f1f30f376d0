#!/usr/bin/env python3
"""Draws the level-meter scale picture vu8.png (492 x 107, 8-bit RGB, no alpha).

Light grey background, a grey band with tick marks above and below it (every 10 pixels,
every second tick longer), the even numbers 2..48 above in dark grey, the odd numbers 1..47
below in black, and cyan boxes with the letters L and R at the left end.

Standard library only. Usage: make_vu8_png.py OUT.png
"""
import sys

from png_writer import encode_png

W, H = 492, 107
BACKGROUND = (232, 232, 232)
GREY = (184, 184, 184)
DARK = (96, 96, 96)
BLACK = (0, 0, 0)
CYAN = (93, 236, 249)

# 5 x 7 glyphs, one string per row, '#' set.
GLYPHS = {
    "0": [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    "1": ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "2": [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    "3": ["#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "],
    "4": ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    "5": ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    "6": ["  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "],
    "7": ["#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "],
    "8": [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
    "9": [" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
}
GLYPH_W, GLYPH_H = 5, 7


def draw():
    img = [[BACKGROUND] * W for _ in range(H)]

    def fill(x0, y0, x1, y1, colour):  # inclusive corners
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                img[y][x] = colour

    def text(s, centre_x, top, colour):
        width = len(s) * (GLYPH_W + 1) - 1
        x = centre_x - width // 2
        for ch in s:
            for dy, row in enumerate(GLYPHS[ch]):
                for dx, bit in enumerate(row):
                    if bit == "#":
                        img[top + dy][x + dx] = colour
            x += GLYPH_W + 1

    fill(6, 28, 485, 81, GREY)
    for k in range(48):
        x = 7 + 10 * k
        label = k + 1
        if label % 2 == 0:  # long tick above, short below
            fill(x, 17, x, 26, GREY)
            fill(x, 83, x, 88, GREY)
            text(str(label), x, 7, DARK)
        else:  # short tick above, long below
            fill(x, 22, x, 26, GREY)
            fill(x, 83, x, 95, GREY)
            text(str(label), x, 97, BLACK)
    fill(9, 14, 15, 26, CYAN)
    text("L", 12, 17, BLACK)
    fill(9, 83, 15, 95, CYAN)
    text("R", 12, 86, BLACK)
    return img


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_vu8_png.py OUT.png")
    with open(sys.argv[1], "wb") as f:
        f.write(encode_png(draw()))


if __name__ == "__main__":
    main()
