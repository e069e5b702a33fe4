#!/usr/bin/env python3
"""GNU Unifont cut down to the code page's glyphs, as WOFF, for the page.

    subset-font.py <unifont.otf> <code point list> <output.woff>

The list holds one hexadecimal code point a line (the build makes it from
the program's own code page table). Unifont's licence permits embedding;
its notices stay in the name table.
"""
import logging
import sys

from fontTools import subset


def main():
    # Unifont's dates are not on fontTools' epoch; it says so for every load.
    logging.getLogger("fontTools.ttLib.tables._h_e_a_d").setLevel(logging.ERROR)
    source, glyph_list, output = sys.argv[1:]
    with open(glyph_list, encoding="ascii") as lines:
        code_points = {int(line, 16) for line in lines if line.strip()}
    # The blank the writer sends for code 0 and for erased cells.
    code_points.add(0x20)
    options = subset.Options()
    options.flavor = "woff"
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    # Pixel outlines on a 64-unit grid: hinting adds bytes and nothing else.
    options.hinting = False
    options.layout_features = []
    # Recomputing the OS/2 ranges fails on Unifont's table in Debian 12's
    # fontTools; the ranges only hint at coverage, nothing reads them here.
    options.prune_unicode_ranges = False
    font = subset.load_font(source, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=code_points)
    subsetter.subset(font)
    subset.save_font(font, output, options)


if __name__ == "__main__":
    main()
