#!/usr/bin/env python3
"""The code page's 256 glyphs as 8 x 16 bitmaps, from GNU Unifont, for the page.

    make-glyphs.py <unifont.otf> <code point list> <output glyphs.js>

The list holds one hexadecimal code point a line, in the code page's byte
order (the build makes it from the program's own code page table). Unifont's
outlines are its pixels, squares on a grid of 4 font units: a pixel is set
where its centre lies inside the outline. The module gives each byte's glyph
as 16 bytes, the top row first, the leftmost pixel in the high bit, and the
character each byte stands for, for the page's text.
"""
import base64
import json
import logging
import sys

from fontTools.pens.pointInsidePen import PointInsidePen
from fontTools.ttLib import TTFont

Width = 8
Height = 16
Blanks = {0x00, 0x20, 0xFF}  # bytes that show as a blank whatever the font has


def bitmap(glyph_set, name, units_per_pixel, top):
    rows = bytearray(Height)
    glyph = glyph_set[name]
    for row in range(Height):
        for column in range(Width):
            pen = PointInsidePen(glyph_set, ((column + 0.5) * units_per_pixel,
                                             top - (row + 0.5) * units_per_pixel))
            glyph.draw(pen)
            if pen.getResult():
                rows[row] |= 0x80 >> column
    return rows


def main():
    # Unifont's dates are not on fontTools' epoch; it says so for every load.
    logging.getLogger("fontTools.ttLib.tables._h_e_a_d").setLevel(logging.ERROR)
    source, glyph_list, output = sys.argv[1:]
    with open(glyph_list, encoding="ascii") as lines:
        code_points = [int(line, 16) for line in lines if line.strip()]
    if len(code_points) != 256:
        sys.exit(f"make-glyphs: {len(code_points)} code points, not 256")
    font = TTFont(source)
    glyph_set = font.getGlyphSet()
    cmap = font.getBestCmap()
    units_per_pixel = font["head"].unitsPerEm // Height
    top = font["hhea"].ascent
    bitmaps = bytearray()
    for byte, code_point in enumerate(code_points):
        if byte in Blanks:
            bitmaps += bytes(Height)
            continue
        name = cmap.get(code_point)
        if name is None or font["hmtx"][name][0] != Width * units_per_pixel:
            sys.exit(f"make-glyphs: no 8 x 16 glyph for U+{code_point:04X}")
        bitmaps += bitmap(glyph_set, name, units_per_pixel, top)
    characters = "".join(chr(c) for c in code_points)
    with open(output, "w", encoding="utf-8") as module:
        module.write("// GNU Unifont's glyphs for code page 437, made by make-glyphs.py at build time.\n")
        module.write(f"export const Characters = {json.dumps(characters)};\n")
        module.write(f"export const Bitmaps = '{base64.b64encode(bitmaps).decode('ascii')}';\n")


if __name__ == "__main__":
    main()
