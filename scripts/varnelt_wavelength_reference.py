#!/usr/bin/python3
"""Prints the reference tables of the dominant-wavelength tests
(tests/varnelt_wavelength_test.cpp, tests/varnelt_perceptual_test.cpp).

Run by hand from the repository root after scripts/varnelt_tables.py and paste
the output into the tests; the build never runs it. Only the standard library
is used: colorsys for HLS, the sRGB transfer function and matrix written out,
and the dominant wavelength found by plain vector geometry, not by the
library's slope and angle method: the ray white + t (c - white) is intersected
with every segment of the spectral locus read from varnelt/101.txt, and with
t < 0 (the complementary side) when it meets none.
"""

import colorsys
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


WHITE = (f32(0.3127), f32(0.3290))


def locus():
    points = []
    with open(os.path.join(HERE, "..", "varnelt", "101.txt")) as f:
        for line in f:
            wl, x, y, _ = line.strip().split(",")
            points.append((int(wl), f32(float(x)), f32(float(y))))
    return points


LOCUS = locus()


def crossing(c, forward):
    """Wavelength where the ray from the white point through c (or away from
    c) crosses the locus polyline, interpolated along the segment."""
    wx, wy = WHITE
    dx, dy = c[0] - wx, c[1] - wy
    if not forward:
        dx, dy = -dx, -dy
    hits = []
    for (w0, x0, y0), (w1, x1, y1) in zip(LOCUS, LOCUS[1:]):
        ex, ey = x1 - x0, y1 - y0
        det = dx * -ey + ex * dy
        if det == 0:
            continue
        # white + t d = p0 + s e
        rx, ry = x0 - wx, y0 - wy
        t = (rx * -ey + ex * ry) / det
        s = (dx * ry - dy * rx) / det
        if t > 0 and 0 <= s <= 1:
            hits.append(w0 + (w1 - w0) * s)
    return hits


def dominant(X, Y, Z):
    X, Y, Z = abs(X), abs(Y), abs(Z)
    s = X + Y + Z
    c = (0.3333, 0.3333) if s == 0 else (X / s, Y / s)
    hits = crossing(c, True)
    if hits:
        return max(hits)
    return -max(crossing(c, False))


def srgb_xyz(r, g, b):
    def lin(v):
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = lin(r), lin(g), lin(b)
    return (0.4124 * r + 0.3576 * g + 0.1805 * b,
            0.2126 * r + 0.7152 * g + 0.0722 * b,
            0.0193 * r + 0.1192 * g + 0.9505 * b)


def main():
    random.seed(20240611)
    print("// XYZ; dominant wavelength (negative: complementary).")
    colours = [srgb_xyz(*rgb) for rgb in
               [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (0, 1, 1), (1, 0, 1), (1, 0.5, 0), (0.5, 0, 1)]]
    colours += [(0.2, 0.3, 0.4), (0.25, 0.1, 0.3), (0.5, 0.4, 0.05)]
    while len(colours) < 24:
        c = tuple(random.uniform(0.0, 1.0) for _ in range(3))
        w = dominant(*c)
        if 410 < abs(w) < 680:
            colours.append(c)
    for X, Y, Z in colours:
        print("    {%.9g, %.9g, %.9g, %.9g}," % (X, Y, Z, dominant(X, Y, Z)))
    print("// Hue on the 0..255 scale; dominant wavelength at lightness 128, saturation 255.")
    for hue in (0, 10, 21, 32, 42, 53, 64, 85, 100, 115, 128, 140, 150, 160, 170, 180, 190, 200, 213, 230, 245):
        r, g, b = colorsys.hls_to_rgb(hue * 1.40625 / 360, 128 / 255, 1.0)
        print("    {%d, %.9g}," % (hue, dominant(*srgb_xyz(r, g, b))))


if __name__ == "__main__":
    main()
