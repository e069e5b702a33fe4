#!/usr/bin/python3
"""Finishes the site folder: the home-screen icons drawn from icon.svg, the
service worker with the site's version and files, and a gzip copy of every
file a host may send compressed.

    finish-site.py SITE_DIR SW_TEMPLATE
"""
import gzip
import hashlib
import json
import re
import struct
import sys
import zlib
from pathlib import Path

ICON_SIZES = (192, 512)
# Already compressed, or too small to gain: sent as they are.
COMPRESSED_SUFFIXES = {".html", ".js", ".mjs", ".css", ".wasm", ".svg", ".webmanifest", ".txt"}
SMALLEST_COMPRESSED = 256


def icon_pixels(svg):
    """The icon's pixel grid: its size and the rectangles' fills of a path
    drawn in whole steps (M, h, v, z), as icon.svg is."""
    size = int(re.search(r'viewBox="0 0 (\d+) \1"', svg).group(1))
    grid = [[None] * size for _ in range(size)]
    for match in re.finditer(r'<(rect|path)([^>]*)/>', svg):
        attributes = dict(re.findall(r'(\w+)="([^"]*)"', match.group(2)))
        fill = tuple(int(attributes["fill"][i:i + 2], 16) for i in (1, 3, 5))
        if match.group(1) == "rect":
            inside = lambda x, y: True
        else:
            outline = path_outline(attributes["d"])
            inside = lambda x, y, outline=outline: is_inside(outline, x + 0.5, y + 0.5)
        for y in range(size):
            for x in range(size):
                if inside(x, y):
                    grid[y][x] = fill
    return grid


def path_outline(d):
    points, x, y = [], 0, 0
    for command, numbers in re.findall(r'([MhvzZ])([^MhvzZ]*)', d):
        values = [int(n) for n in re.findall(r'-?\d+', numbers)]
        if command == "M":
            x, y = values
        elif command == "h":
            x += values[0]
        elif command == "v":
            y += values[0]
        else:
            continue
        points.append((x, y))
    return points


def is_inside(outline, px, py):
    inside = False
    for (x1, y1), (x2, y2) in zip(outline, outline[1:] + outline[:1]):
        if (y1 > py) != (y2 > py) and px < x1 + (py - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def png(grid, size):
    """An RGB PNG of the grid, each of its pixels a square of the size's share."""
    step = size // len(grid)
    rows = b""
    for y in range(size):
        cells = grid[min(y // step, len(grid) - 1)]
        rows += b"\0" + b"".join(bytes(cells[min(x // step, len(grid) - 1)]) for x in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def write_icons(site):
    grid = icon_pixels((site / "icon.svg").read_text())
    (site / "icons").mkdir(exist_ok=True)
    for size in ICON_SIZES:
        (site / "icons" / f"icon-{size}.png").write_bytes(png(grid, size))


def site_files(site):
    return sorted(p for p in site.rglob("*")
                  if p.is_file() and p.suffix != ".gz" and p.name != "sw.js")


def write_worker(site, template):
    files = site_files(site)
    digest = hashlib.sha256()
    for path in files:
        digest.update(path.relative_to(site).as_posix().encode() + b"\0")
        digest.update(path.read_bytes())
    names = ["./"] + [p.relative_to(site).as_posix() for p in files]
    worker = (template.read_text()
              .replace("@VERSION@", digest.hexdigest()[:16])
              .replace("@FILES@", ", ".join(json.dumps(n) for n in names)))
    (site / "sw.js").write_text(worker)


def write_compressed(site):
    for path in site.rglob("*"):
        if not path.is_file() or path.suffix not in COMPRESSED_SUFFIXES:
            continue
        data = path.read_bytes()
        packed = gzip.compress(data, compresslevel=9, mtime=0)
        target = path.with_name(path.name + ".gz")
        if len(data) >= SMALLEST_COMPRESSED and len(packed) < len(data):
            target.write_bytes(packed)
        else:
            target.unlink(missing_ok=True)


def main():
    site, template = Path(sys.argv[1]), Path(sys.argv[2])
    write_icons(site)
    write_worker(site, template)
    write_compressed(site)


main()
