#!/usr/bin/env python3
"""Writes the images of the application's resource bundle (app/images) and the bundle file
app/resources.qrc. Every image is our own line art on a 24 x 24 grid in one look: dark grey
strokes, one blue accent for what the action is about, warm red for recording and heat.
Images the program names with ".png" are rendered from the same art with rsvg-convert
(Debian package librsvg2-bin): panel and button icons at twice their size, cursors at their
own 24 x 24 and the pen-style pictures at 128 x 32. Run from the repository root:
    python3 scripts/make-app-images.py
"""
import math
import os
import subprocess
import tempfile

INK = "#37474f"
ACCENT = "#1e88e5"
LIGHT = "#bbdefb"
WARM = "#e53935"
AMBER = "#fb8c00"
GREEN = "#43a047"


def dot(x, y, r=1.7, colour=INK):
    return f'<circle cx="{x}" cy="{y}" r="{r}" fill="{colour}" stroke="none"/>'


def accent(d, width=None):
    w = f' stroke-width="{width}"' if width else ""
    return f'<path d="{d}" stroke="{ACCENT}"{w}/>'


def gear(cx, cy, outer, inner, teeth):
    pts = []
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4) - math.pi / 2
        r = outer if i % 4 in (1, 2) else inner
        pts.append(f"{cx + r * math.cos(a):.2f} {cy + r * math.sin(a):.2f}")
    return "M" + " L".join(pts) + "Z"


def polygon(cx, cy, r, n, start=-90):
    pts = []
    for i in range(n):
        a = math.radians(start + 360 * i / n)
        pts.append((round(cx + r * math.cos(a), 2), round(cy + r * math.sin(a), 2)))
    return pts


FLOPPY = '<path d="M4 4h12.5L20 7.5V20H4z"/><path d="M8 4v5h7V4"/>'
STOPWATCH = '<circle cx="12" cy="13.5" r="7.5"/><path d="M10 2.5h4M12 2.5V6M18 7l1.5-1.5"/>'
CAMERA = ('<path d="M3 8.5A1.5 1.5 0 0 1 4.5 7H8l1.5-2.5h5L16 7h3.5A1.5 1.5 0 0 1 21 8.5v9'
          'a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z"/>')
FRAME = '<rect x="3" y="4" width="18" height="16" rx="2"/>'
EYE = '<path d="M2 12s3.5-6 10-6 10 6 10 6-3.5 6-10 6S2 12 2 12z"/>'


def pentagon():
    pts = polygon(12, 12.5, 8.5, 5)
    return ("M" + " L".join(f"{x} {y}" for x, y in pts) + "Z",
            "".join(dot(x, y) for x, y in pts))


# name -> SVG body on the 24 x 24 grid
ICONS = {
    # Main tool bar.
    "open.svg": ('<path d="M3 19V5.5A1.5 1.5 0 0 1 4.5 4H9l2 2h7.5A1.5 1.5 0 0 1 20 7.5V10"/>'
                 f'<path d="M3 19l2.5-8.5H22L19.5 19z" fill="{LIGHT}" stroke="{ACCENT}"/>'),
    "save.svg": (FLOPPY + f'<rect x="7.5" y="13" width="9" height="7" fill="{LIGHT}" '
                 f'stroke="{ACCENT}"/>'),
    "qsave.svg": (FLOPPY + f'<circle cx="17" cy="17" r="5.5" fill="#ffffff" stroke="{AMBER}"/>'
                  f'<path d="M18 13.5l-3 4h2.5l-1 3.5 3-4.5H17z" fill="{AMBER}" stroke="{AMBER}" '
                  'stroke-width="0.8"/>'),
    "acstart.svg": STOPWATCH + f'<path d="M10 10v7l5.5-3.5z" fill="{ACCENT}" stroke="{ACCENT}"/>',
    "acstop.svg": STOPWATCH + f'<rect x="9.5" y="11" width="5" height="5" fill="{WARM}" '
                  f'stroke="{WARM}"/>',
    "set.svg": f'<path d="{gear(12, 12, 9.5, 7, 8)}"/><circle cx="12" cy="12" r="3" '
               f'stroke="{ACCENT}"/>',
    "about.svg": (f'<circle cx="12" cy="12" r="9"/><path d="M12 11v6" stroke="{ACCENT}" '
                  f'stroke-width="2.2"/>' + dot(12, 7.5, 1.4, ACCENT)),
    # Stitching and depth of field.
    "evf.svg": (f'<rect x="2" y="5" width="12" height="11" fill="{LIGHT}"/>'
                f'<rect x="10" y="8" width="12" height="11" fill="{ACCENT}" fill-opacity="0.3" '
                f'stroke="{ACCENT}"/>'),
    "edf.svg": ('<path d="M2 6l4-2h6l-4 2zM2 11l4-2h6l-4 2zM2 16l4-2h6l-4 2z"/>'
                f'<path d="M13 10.5h3M14.5 8.5l2 2-2 2" stroke="{ACCENT}"/>'
                f'<rect x="18" y="5" width="4" height="11" fill="{ACCENT}" stroke="{ACCENT}"/>'),
    # Customer capture panel.
    "qorenstart.svg": f'<circle cx="12" cy="12" r="9"/><path d="M10 8v8l6-4z" fill="{ACCENT}" '
                      f'stroke="{ACCENT}"/>',
    "qorenstop.svg": f'<circle cx="12" cy="12" r="9"/><rect x="8.5" y="8.5" width="7" '
                     f'height="7" fill="{WARM}" stroke="{WARM}"/>',
    # Panel headers.
    "camera.png": (CAMERA + f'<circle cx="12" cy="13" r="3.5" stroke="{ACCENT}"/>'),
    "res.png": ('<path d="M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4"/>'
                f'<path d="M8 16l8-8M11 8h5v5" stroke="{ACCENT}"/>'),
    "exposure.png": (f'<path d="M3 3h18L3 21z" fill="{LIGHT}" stroke="none"/>'
                     '<rect x="3" y="3" width="18" height="18" rx="2"/><path d="M3 21L21 3"/>'
                     f'<path d="M5.5 8h5M8 5.5v5" stroke="{ACCENT}"/><path d="M13.5 16h5"/>'),
    "wb.png": (f'<path d="M12 4a8 8 0 0 1 0 16z" fill="{LIGHT}" stroke="none"/>'
               f'<circle cx="12" cy="12" r="8"/><path d="M12 2v20" stroke="{ACCENT}"/>'),
    "bb.png": ('<rect x="3" y="4" width="18" height="16" rx="2"/>'
               '<path d="M8 17v-4M12 17v-4M16 17v-4" stroke-width="2.2"/>'
               f'<path d="M6 10h12" stroke="{ACCENT}"/>'),
    "blacklevel.png": ('<path d="M3 13l3-6 3 8 3-11 3 9 3-5 3 5"/>'
                       f'<path d="M3 19h18" stroke="{ACCENT}" stroke-width="2.2"/>'),
    "cg.png": ('<path d="M3 21h18"/><path d="M6 18v-4M11 18v-7" stroke-width="3"/>'
               f'<path d="M16 18V7" stroke="{ACCENT}" stroke-width="3"/>'
               f'<path d="M19.5 9V3M17.5 5l2-2 2 2" stroke="{ACCENT}"/>'),
    "color.png": ('<circle cx="9" cy="9" r="5.5"/><circle cx="15" cy="9" r="5.5"/>'
                  f'<circle cx="12" cy="14.5" r="5.5" stroke="{ACCENT}"/>'),
    "mode.png": ('<rect x="3" y="3" width="12" height="12" rx="1.5"/>'
                 f'<rect x="9" y="9" width="12" height="12" rx="1.5" fill="{LIGHT}" '
                 f'stroke="{ACCENT}"/>'),
    "flip.png": ('<path d="M12 2v20" stroke-dasharray="2 2"/>'
                 f'<path d="M9 6v12H3z" fill="{LIGHT}"/>'
                 f'<path d="M15 6v12h6z" fill="{ACCENT}" stroke="{ACCENT}"/>'),
    "speed.png": ('<path d="M3.5 17a8.5 8.5 0 1 1 17 0"/><path d="M6 11l1.2 1M12 6.5V8M18 11l-1.2 1"/>'
                  f'<path d="M12 17l4.5-5.5" stroke="{ACCENT}" stroke-width="2"/>' + dot(12, 17, 1.8)),
    "light.png": ('<path d="M2 19h20" stroke-dasharray="2 2"/>'
                  f'<path d="M2 12C4 4 7 4 9 12S14 20 16 12S20 4 22 12" stroke="{ACCENT}"/>'),
    "sample.png": (f'<rect x="3" y="3" width="9" height="9" fill="{ACCENT}" fill-opacity="0.5" '
                   'stroke="none"/><rect x="3" y="3" width="18" height="18"/>'
                   '<path d="M7.5 3v18M12 3v18M16.5 3v18M3 7.5h18M3 12h18M3 16.5h18" '
                   'stroke-width="1"/>'),
    "bitdepth.png": (f'<path d="M12 3l9 4.5-9 4.5-9-4.5z" fill="{LIGHT}" stroke="{ACCENT}"/>'
                     '<path d="M3 12l9 4.5 9-4.5M3 16.5l9 4.5 9-4.5"/>'),
    "misc.png": ('<path d="M3 6h18M3 12h18M3 18h18"/>'
                 + ''.join(f'<circle cx="{x}" cy="{y}" r="2.2" fill="#ffffff" stroke="{ACCENT}"/>'
                           for x, y in ((8, 6), (16, 12), (11, 18)))),
    "histogram.png": ('<path d="M3 21h18"/>'
                      + ''.join(f'<rect x="{x}" y="{21 - h}" width="2.4" height="{h}" '
                                f'fill="{ACCENT}" stroke="none"/>'
                                for x, h in ((4, 4), (7, 9), (10, 15), (13, 12), (16, 7), (19, 3)))),
    "dfc.png": ('<rect x="3" y="4" width="18" height="16" rx="2"/>'
                + ''.join(dot(x, y, 1.3, ACCENT) for x, y in ((7, 8), (15, 10), (10, 15), (17, 16)))),
    "ffc.png": ('<rect x="3" y="4" width="18" height="16" rx="2"/>'
                f'<ellipse cx="12" cy="12" rx="5.5" ry="4" fill="{LIGHT}" stroke="{ACCENT}"/>'),
    "fpnc.png": ('<rect x="3" y="4" width="18" height="16" rx="2"/>'
                 '<path d="M7 7.5v9M11 7.5v9M17 7.5v9" stroke-width="1.4"/>'
                 f'<path d="M14 7.5v9" stroke="{ACCENT}" stroke-width="1.4"/>'),
    "heat.png": ('<path d="M3 20h18"/>'
                 + ''.join(f'<path d="M{x} 17c-2-2.5 2-4.5 0-7s2-4.5 0-7" stroke="{WARM}"/>'
                           for x in (7, 12, 17))),
    "cooling.png": (f'<g stroke="{ACCENT}"><path d="M12 2v20M3.3 7l17.4 10M3.3 17L20.7 7"/>'
                    '<path d="M9.5 3.5L12 6l2.5-2.5M9.5 20.5L12 18l2.5 2.5"/></g>'),
    "hide.png": '<path d="M11 6l-6 6 6 6M18 6l-6 6 6 6"/>',
    "show.png": '<path d="M6 6l6 6-6 6M13 6l6 6-6 6"/>',
    "collapse.png": '<path d="M6 15l6-6 6 6" stroke-width="2.2"/>',
    "expansion.png": '<path d="M6 9l6 6 6-6" stroke-width="2.2"/>',
    "capture.png": (CAMERA + f'<circle cx="12" cy="13" r="4" fill="{LIGHT}" stroke="{ACCENT}"/>'
                    + dot(12, 13, 1.6, ACCENT) + dot(18, 10, 0.9)),
    "record_start.png": f'<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="5.5" '
                        f'fill="{WARM}" stroke="none"/>',
    "record_stop.png": f'<circle cx="12" cy="12" r="9"/><rect x="8.5" y="8.5" width="7" '
                       f'height="7" rx="1" fill="{INK}"/>',
    # Measurement table cells.
    "visible.png": EYE + f'<circle cx="12" cy="12" r="3" fill="{ACCENT}" stroke="{ACCENT}"/>',
    "unvisible.png": (f'<g stroke="#90a4ae">{EYE}<circle cx="12" cy="12" r="3"/></g>'
                      f'<path d="M4 4l16 16" stroke="{WARM}"/>'),
    "lock.png": (f'<rect x="5" y="11" width="14" height="10" rx="2" fill="{LIGHT}"/>'
                 '<path d="M8 11V7.5a4 4 0 0 1 8 0V11"/>' + dot(12, 16, 1.5)),
    "unlock.png": ('<rect x="5" y="11" width="14" height="10" rx="2"/>'
                   '<path d="M8 11V7.5a4 4 0 0 1 7.8-1.2"/>' + dot(12, 16, 1.5)),
    # Measurement tool bar.
    "measure/select.svg": ('<path d="M6 3l12 9.5-5.5 0.8 3.2 6.2-2.6 1.3-3.1-6.3L6 18.5z" '
                           'fill="#ffffff"/>'),
    "measure/point.svg": '<path d="M12 3v6M12 15v6M3 12h6M15 12h6"/>' + dot(12, 12, 2.2, ACCENT),
    "measure/arrow.svg": accent("M5 19L19 5M11 5h8v8"),
    "measure/angle.svg": (accent("M4 19H20M4 19L15 6") + '<path d="M10 19a6 6 0 0 0-2.1-4.6"/>'),
    "measure/angle1.svg": (accent("M4 19H20M4 19L15 6") + '<path d="M10 19a6 6 0 0 0-2.1-4.6"/>'
                           + dot(4, 19) + dot(20, 19) + dot(15, 6)),
    "measure/angle2.svg": (accent("M3 20L9 11M12 20H21") + '<path d="M9 11L15 2" '
                           'stroke-dasharray="1.5 2"/><path d="M12 20H6" stroke-dasharray="1.5 2"/>'
                           + dot(3, 20) + dot(9, 11) + dot(12, 20) + dot(21, 20)),
    "measure/arbline.svg": accent("M5 19L19 5") + dot(5, 19) + dot(19, 5),
    "measure/hline.svg": accent("M4 12h16") + '<path d="M4 8v8M20 8v8"/>',
    "measure/vline.svg": accent("M12 4v16") + '<path d="M8 4h8M8 20h8"/>',
    "measure/parallel.svg": (accent("M3 14L14 3M10 21L21 10")
                             + '<path d="M8.5 8.5l7 7" stroke-dasharray="1.5 2"/>'),
    "measure/twoParallel.svg": (accent("M3 7h18M3 17h18")
                                + '<path d="M12 8.5v7M10 10.5l2-2 2 2M10 13.5l2 2 2-2"/>'),
    "measure/vtline.svg": accent("M3 19h18") + '<path d="M12 19V4M12 16h3v3"/>',
    "measure/vtline2.svg": (accent("M3 19h18") + '<path d="M12 19V4M12 16h3v3"/>' + dot(3, 19)
                            + dot(21, 19) + dot(12, 4)),
    "measure/vtline1.svg": (accent("M3 19L21 15") + '<path d="M8 5l2.7 12.1M10 14.2l2.9-0.6 '
                            '0.6 2.9"/>' + dot(3, 19) + dot(21, 15) + dot(8, 5) + dot(16, 5)
                            + '<path d="M8 5h8" stroke-dasharray="1.5 2"/>'),
    "measure/arc.svg": (accent("M4 18A9 9 0 1 1 20 18") + dot(4, 18) + dot(12, 4.88) + dot(20, 18)),
    "measure/curve.svg": accent("M3 17C6 4 10 4 12 12S18 20 21 7"),
    "measure/rectangle.svg": ('<rect x="4" y="6" width="16" height="12" '
                              f'stroke="{ACCENT}"/>' + dot(4, 6) + dot(20, 18)),
    "measure/ellipse.svg": f'<ellipse cx="12" cy="12" rx="9" ry="6" stroke="{ACCENT}"/>',
    "measure/circle.svg": f'<circle cx="12" cy="12" r="8.5" stroke="{ACCENT}"/>' + dot(12, 12),
    "measure/circle1.svg": (f'<circle cx="12" cy="12" r="8.5" stroke="{ACCENT}"/>'
                            '<path d="M12 12l6-6"/>' + dot(12, 12) + dot(18, 6)),
    "measure/circle2.svg": (f'<circle cx="12" cy="12" r="8.5" stroke="{ACCENT}"/>'
                            '<path d="M3.5 12h17"/>' + dot(3.5, 12) + dot(20.5, 12)),
    "measure/circle3.svg": (f'<circle cx="12" cy="12" r="8.5" stroke="{ACCENT}"/>'
                            + dot(3.5, 12) + dot(18, 6) + dot(15, 20)),
    "measure/twoCircles.svg": (f'<g stroke="{ACCENT}"><circle cx="7.5" cy="12" r="5"/>'
                               '<circle cx="17.5" cy="12" r="4"/></g>'
                               '<path d="M7.5 12h10" stroke-dasharray="1.5 2"/>'
                               + dot(7.5, 12) + dot(17.5, 12)),
    "measure/twoCircles1.svg": (f'<g stroke="{ACCENT}"><circle cx="7.5" cy="12" r="5"/>'
                                '<circle cx="17.5" cy="12" r="4"/></g>'
                                '<path d="M7.5 12h10"/>' + dot(7.5, 12) + dot(17.5, 12)),
    "measure/twoCircles2.svg": (f'<g stroke="{ACCENT}"><circle cx="7.5" cy="12" r="5"/>'
                                '<circle cx="17.5" cy="12" r="4"/></g>'
                                + dot(2.5, 12) + dot(7.5, 7) + dot(7.5, 17) + dot(21.5, 12)
                                + dot(17.5, 8) + dot(17.5, 16)),
    "measure/annulus.svg": (f'<circle cx="12" cy="12" r="9" fill="{LIGHT}" stroke="{ACCENT}"/>'
                            f'<circle cx="12" cy="12" r="4.5" fill="#ffffff" stroke="{ACCENT}"/>'),
    "measure/polygon.svg": (f'<path d="{pentagon()[0]}" stroke="{ACCENT}"/>' + pentagon()[1]),
    "measure/text.svg": ('<path d="M6 5h12M12 5v14M9 19h6" stroke-width="2"/>'
                         f'<path d="M4 22h16" stroke="{ACCENT}"/>'),
    "measure/scalebar.svg": (f'<rect x="3" y="13" width="9" height="4" fill="{INK}"/>'
                             '<rect x="12" y="13" width="9" height="4" fill="#ffffff"/>'
                             '<path d="M3 13V9M12 13V9M21 13V9M7.5 13v-2M16.5 13v-2"/>'),
    # A stage micrometer's pixels set against a ruler: what the calibration ties together.
    "measure/calibration.svg": ('<rect x="3" y="3" width="9" height="9" rx="1"/>'
                                '<path d="M7.5 3v9M3 7.5h9" stroke-width="1.2"/>'
                                '<rect x="3" y="15.5" width="18" height="5.5" rx="1"/>'
                                '<path d="M7 15.5v2.5M11 15.5v2.5M15 15.5v2.5M19 15.5v2.5" '
                                'stroke-width="1.2"/>'
                                f'<path d="M14.5 7.5h3.5a1.5 1.5 0 0 1 1.5 1.5v3.5M17.5 10.5l2 2 2-2" '
                                f'stroke="{ACCENT}"/>'),
    "measure/delete.svg": ('<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13"/>'
                           f'<path d="M10 11v6M14 11v6" stroke="{WARM}"/>'),
    "measure/export.svg": ('<path d="M13 3H4v18h11v-3M13 3l4 4v4M13 3v4h4"/>'
                           '<path d="M7 11h6M7 14h5M7 17h4" stroke-width="1.2"/>'
                           f'<path d="M13 14.5h9M19 11.5l3 3-3 3" stroke="{ACCENT}"/>'),
    "measure/layernorm.svg": (f'<path d="M12 2.5l9 4.5-9 4.5-9-4.5z" fill="{LIGHT}" '
                              f'stroke="{ACCENT}"/>'
                              '<path d="M3 14l9 4.5 9-4.5-9-4.5z" fill="#ffffff"/>'),
    "measure/layerburn.svg": ('<path d="M3 12l9 4.5 9-4.5-9-4.5z" fill="#ffffff"/>'
                              f'<ellipse cx="12" cy="12" rx="4" ry="2" stroke="{ACCENT}"/>'
                              f'<path d="M17 22c-2.5 0-3.5-2-2.5-4 0.5 1 1.3 1 1.3 0 0-1.5 1-2.5 2-3'
                              f' 0 1.5 1.7 2.2 1.7 4 0 1.8-1 3-2.5 3z" fill="{AMBER}" '
                              f'stroke="{AMBER}" stroke-width="1"/>'),
}

# Cursors: black arrows with a white rim, drawn at their real size.
CURSOR_ARROWS = ("M12 1l3 3h-2v5h5V7l3 3-3 3v-2h-5v5h2l-3 3-3-3h2v-5H6v2l-3-3 3-3v2h5V4H9z")
CURSORS = {
    # Hot spot (12, 10): the centre of the cross.
    "dragMoveCursor.png": f'<path d="{CURSOR_ARROWS}" fill="#000000" stroke="#ffffff" '
                          'stroke-width="1"/>',
    # Hot spot in the middle: a label tag with the move cross on it.
    "labelMoveCursor.png": ('<rect x="2" y="5" width="20" height="14" rx="2" fill="#ffffff" '
                            'stroke="#000000" stroke-width="1.2"/>'
                            '<path d="M6 9h8M6 12h12M6 15h6" stroke="#000000" stroke-width="1.4"/>'),
}

# Pen styles of the property editor, on a 64 x 16 strip: dash patterns of a 2-pixel pen.
PEN_STYLES = {
    "line_solid.png": "",
    "line_dashed.png": "8 4",
    "line_dotted.png": "2 3",
    "line_dash_dot.png": "8 3 2 3",
    "line_dash_dot_dot.png": "8 3 2 3 2 3",
}


def svg24(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">'
            f'<g fill="none" stroke="{INK}" stroke-width="1.8" stroke-linecap="round" '
            f'stroke-linejoin="round">{body}</g></svg>\n')


def pen_svg(dashes):
    dash = f' stroke-dasharray="{dashes}"' if dashes else ""
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="16" viewBox="0 0 64 16">'
            f'<path d="M4 8h56" fill="none" stroke="{INK}" stroke-width="2"{dash}/></svg>\n')


def render(svg_text, path, width, height):
    with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False) as f:
        f.write(svg_text)
        source = f.name
    try:
        subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o", path, source],
                       check=True)
    finally:
        os.unlink(source)


def main():
    root = "app/images"
    names = []
    for name, body in ICONS.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if name.endswith(".svg"):
            with open(path, "w") as f:
                f.write(svg24(body))
        else:
            render(svg24(body), path, 48, 48)
        names.append(name)
    for name, body in CURSORS.items():
        render(svg24(body).replace('stroke-width="1.8" ', ""), os.path.join(root, name), 24, 24)
        names.append(name)
    for name, dashes in PEN_STYLES.items():
        render(pen_svg(dashes), os.path.join(root, name), 128, 32)
        names.append(name)
    with open("app/resources.qrc", "w") as f:
        f.write("<!DOCTYPE RCC>\n<!-- Written by scripts/make-app-images.py -->\n")
        f.write('<RCC version="1.0">\n<qresource prefix="/">\n')
        for name in sorted(names, key=lambda n: (n.count("/"), n.lower())):
            f.write(f"    <file>images/{name}</file>\n")
        f.write("</qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
