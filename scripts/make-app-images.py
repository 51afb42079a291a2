#!/usr/bin/env python3
"""Writes the simple images of the application's resource bundle (app/images) and the bundle
file app/resources.qrc. Every image is our own plain art: a rounded tile in a colour derived
from its name with a small mark on it. Run from the repository root:
    python3 scripts/make-app-images.py
"""
import hashlib
import os
import struct
import zlib

NAMES = """about.svg acstart.svg acstop.svg bb.png bitdepth.png blacklevel.png camera.png
capture.png cg.png collapse.png color.png cooling.png dfc.png dragMoveCursor.png edf.svg evf.svg
expansion.png exposure.png ffc.png flip.png fpnc.png heat.png hide.png histogram.png
labelMoveCursor.png light.png misc.png mode.png open.svg qorenstart.svg qorenstop.svg qsave.svg
record_start.png record_stop.png res.png sample.png save.svg set.svg show.png speed.png wb.png
measure/calibration.svg measure/delete.svg measure/export.svg measure/layerburn.svg
measure/layernorm.svg measure/scalebar.svg line_solid.png line_dashed.png line_dotted.png
line_dash_dot.png line_dash_dot_dot.png""".split()
# The measurement table's cells and the measurement tool bar.
NAMES += """visible.png unvisible.png lock.png unlock.png measure/select.svg measure/point.svg
measure/arrow.svg measure/angle.svg measure/angle1.svg measure/angle2.svg measure/arbline.svg
measure/hline.svg measure/vline.svg measure/parallel.svg measure/twoParallel.svg
measure/vtline.svg measure/vtline1.svg measure/vtline2.svg measure/arc.svg measure/curve.svg
measure/rectangle.svg measure/ellipse.svg measure/circle.svg measure/circle1.svg
measure/circle2.svg measure/circle3.svg measure/twoCircles.svg measure/twoCircles1.svg
measure/twoCircles2.svg measure/annulus.svg measure/polygon.svg measure/text.svg""".split()


def colours(name):
    h = hashlib.sha1(name.encode()).digest()
    return (h[0], h[1], h[2]), (255 - h[0] // 2, 255 - h[1] // 2, 255 - h[2] // 2)


def svg(name):
    (r, g, b), (r2, g2, b2) = colours(name)
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">
<stop offset="0" stop-color="rgb({r},{g},{b})"/><stop offset="1" stop-color="rgb({r2},{g2},{b2})"/>
</linearGradient></defs>
<rect x="1" y="1" width="22" height="22" rx="4" fill="url(#g)" stroke="#303030"/>
<circle cx="12" cy="12" r="5" fill="#ffffff" fill-opacity="0.8"/>
</svg>
"""


def png(name, size=24):
    (r, g, b), (r2, g2, b2) = colours(name)
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            t = (x + y) / (2 * size - 2)
            edge = x in (0, size - 1) or y in (0, size - 1)
            mark = size // 3 <= x < 2 * size // 3 and size // 3 <= y < 2 * size // 3
            if edge:
                px = (48, 48, 48, 255)
            elif mark:
                px = (255, 255, 255, 220)
            else:
                px = (int(r + (r2 - r) * t), int(g + (g2 - g) * t), int(b + (b2 - b) * t), 255)
            row += bytes(px)
        rows.append(bytes(row))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def main():
    root = "app/images"
    for name in NAMES:
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if name.endswith(".svg"):
            with open(path, "w") as f:
                f.write(svg(name))
        else:
            with open(path, "wb") as f:
                f.write(png(name))
    with open("app/resources.qrc", "w") as f:
        f.write("<!DOCTYPE RCC>\n<!-- Written by scripts/make-app-images.py -->\n")
        f.write('<RCC version="1.0">\n<qresource prefix="/">\n')
        for name in NAMES:
            f.write(f"    <file>images/{name}</file>\n")
        f.write("</qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
