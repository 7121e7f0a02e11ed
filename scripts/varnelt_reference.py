#!/usr/bin/python3
"""Prints the reference tables of tests/varnelt_conversions_test.cpp.

The values come from implementations that share no code with Varnelt:
Python's colorsys (HLS), colorspacious (sRGB, XYZ, chromaticity, CIELAB) and
colormath (CIELUV); the two Hunter scales, which neither package offers, are
written here from their published formulas on colorspacious' XYZ. Run by hand
(Debian: apt-get install python3-colorspacious python3-colormath) and paste
the output into the test; the build never runs it.

Varnelt's CIELAB and CIELUV take the white point chromaticity (xw, yw, zw) as
the white's X, Y and Z, a white of luminance yw. Its values for X, Y, Z are the
standard ones for X / yw, Y / yw, Z / yw against the white (xw / yw, 1, zw / yw).
"""

import colorsys
import random

import colorspacious
from colormath import color_constants
from colormath.color_conversions import convert_color
from colormath.color_objects import LuvColor, XYZColor

XW, YW, ZW = 0.3127, 0.3290, 0.3583
WHITE_1 = (XW / YW, 1.0, ZW / YW)  # the standard white with the library's chromaticity
SRGB_WHITE = (0.9505, 1.0, 1.089)  # the row sums of the sRGB matrix
# Illuminant C of the 2-degree observer, the white of the classic Hunter scale.
HUNTER_WHITE = color_constants.ILLUMINANTS["2"]["c"]
color_constants.ILLUMINANTS["2"]["varnelt"] = WHITE_1

random.seed(20240604)


def g(v):
    return "%.9g" % v


def row(*values):
    return "    {" + ", ".join(g(v) for v in values) + "},"


def srgb_to_xyz1(rgb255):
    return colorspacious.cspace_convert(rgb255, "sRGB255", "XYZ1")


def lab(rgb255):
    X, Y, Z = srgb_to_xyz1(rgb255)
    return colorspacious.cspace_convert(
        [X / YW * 100, Y / YW * 100, Z / YW * 100], "XYZ100",
        {"name": "CIELab", "XYZ100_w": [w * 100 for w in WHITE_1]})


def luv(rgb255):
    X, Y, Z = srgb_to_xyz1(rgb255)
    c = convert_color(XYZColor(X / YW, Y / YW, Z / YW, illuminant="varnelt"), LuvColor)
    return c.luv_l, c.luv_u, c.luv_v


def hunter(rgb255):
    """Hunter L, a, b in the general form for a white Xn, Yn, Zn (XYZ on 0..100)."""
    X, Y, Z = (v * 100 for v in srgb_to_xyz1(rgb255))
    Xn, Yn, Zn = (v * 100 for v in HUNTER_WHITE)
    ka = 175.0 / 198.04 * (Xn + Yn)
    kb = 70.0 / 218.11 * (Yn + Zn)
    L = 100 * (Y / Yn) ** 0.5
    if Y == 0:
        return 0.0, 0.0, 0.0
    a = ka * (X / Xn - Y / Yn) / (Y / Yn) ** 0.5
    b = kb * (Y / Yn - Z / Zn) / (Y / Yn) ** 0.5
    return L / 10, a / 10, b / 10  # Varnelt's Y runs over 0..1, L over 0..10


def hunter1948(rgb255):
    """Hunter's 1948 alpha-beta scale on the chromaticity, L = 10 sqrt(Y)."""
    X, Y, Z = srgb_to_xyz1(rgb255)
    x, y = (0.0, 0.0) if X + Y + Z == 0 else (X / (X + Y + Z), Y / (X + Y + Z))
    d = x + 2.2633 * y + 1.1054
    alpha = (2.4266 * x - 1.3631 * y - 0.3214) / d
    beta = (0.5710 * x + 1.2447 * y - 0.5708) / d
    L = 10 * Y ** 0.5
    return L, 7.0 * L * alpha, 7.0 * L * beta


_open = False


def begin(name, comment):
    """Ends the table before (if any) and opens the next."""
    global _open
    if _open:
        print("};")
    print("// %s" % comment)
    print("const Case %s[] = {" % name)
    _open = True


def colours():
    fixed = [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255),
             (255, 255, 0), (0, 255, 255), (255, 0, 255), (128, 128, 128), (200, 100, 50),
             (255, 0, 1), (1, 0, 0), (10, 10, 10), (11, 12, 13), (254, 255, 255), (64, 32, 200)]
    return fixed + [tuple(random.randrange(256) for _ in range(3)) for _ in range(14)]


def main():
    cs = colours()
    begin("kHLSOfRGB", "RGB bytes; colorsys hue (fraction of a turn), lightness, saturation.")
    for c in cs:
        print(row(*c, *colorsys.rgb_to_hls(*(v / 255 for v in c))))

    begin("kRGBOfHLS", "Hue in 1/256 turns, lightness and saturation in 1/255; colorsys RGB in 0..1.")
    for _ in range(20):
        k, m, n = random.randrange(256), random.randrange(256), random.randrange(256)
        print(row(k, m, n, *colorsys.hls_to_rgb(k / 256, m / 255, n / 255)))
    for k, m, n in [(0, 255, 255), (43, 128, 0), (128, 0, 200), (213, 64, 255), (255, 200, 100)]:
        print(row(k, m, n, *colorsys.hls_to_rgb(k / 256, m / 255, n / 255)))

    begin("kXYZOfSRGB", "sRGB bytes; colorspacious XYZ (Y of white 1).")
    for c in cs:
        print(row(*c, *srgb_to_xyz1(c)))

    begin("kSRGBOfXYZ", "XYZ; colorspacious sRGB in 0..1, unclamped.")
    xyzs = [(0.9505, 1.0, 1.089), (0.0, 0.0, 0.0), (0.2, 0.3, 0.4), (0.002, 0.002, 0.002),
            (0.1, 0.5, 0.1), (0.3, 0.25, 0.2), (0.7, 0.4, 0.9)]
    for xyz in xyzs:
        print(row(*xyz, *colorspacious.cspace_convert(xyz, "XYZ1", "sRGB1")))

    for table, name, f in [("kCIELABOfSRGB", "CIELAB", lab), ("kCIELUVOfSRGB", "CIELUV", luv),
                           ("kHunterOfSRGB", "Hunter", hunter), ("kHunter1948OfSRGB", "Hunter 1948", hunter1948)]:
        begin(table, "sRGB bytes; %s." % name)
        for c in cs:
            print(row(*c, *f(c)))

    begin("kChromaticityOfXYZ", "XYZ; colorspacious chromaticity x, y.")
    for xyz in xyzs[2:]:
        x, y, _ = colorspacious.cspace_convert(xyz, "XYZ1", "xyY1")
        print(row(*xyz, x, y, 1 - x - y))

    begin("kHLSOfXYZ", "XYZ; colorsys HLS (unit) of colorspacious' sRGB.")
    for xyz in [(0.15, 0.2, 0.3), (0.25, 0.2, 0.1), (0.5, 0.5, 0.2), (0.3, 0.2, 0.6)]:
        rgb = colorspacious.cspace_convert(xyz, "XYZ1", "sRGB1")
        print(row(*xyz, *colorsys.rgb_to_hls(*rgb)))

    begin("kXYZOfHLS", "Hue in 1/256 turns, lightness and saturation in 1/255; colorspacious XYZ of colorsys' sRGB.")
    for k, m, n in [(0, 128, 255), (43, 128, 255), (128, 64, 128), (170, 200, 255), (230, 100, 30)]:
        rgb = colorsys.hls_to_rgb(k / 256, m / 255, n / 255)
        print(row(k, m, n, *colorspacious.cspace_convert(rgb, "sRGB1", "XYZ1")))

    # With the white point set to the tristimulus values of the sRGB white the
    # library's CIELAB and CIELUV are the standard ones.
    color_constants.ILLUMINANTS["2"]["srgb"] = SRGB_WHITE
    for table, space in [("kStandardCIELABOfSRGB", "CIELAB"), ("kStandardCIELUVOfSRGB", "CIELUV")]:
        begin(table, "sRGB bytes; standard %s for the white %s." % (space, SRGB_WHITE))
        for c in [(255, 255, 255), (128, 128, 128), (255, 0, 0), (0, 0, 255), (1, 0, 0)]:
            X, Y, Z = srgb_to_xyz1(c)
            if space == "CIELAB":
                v = colorspacious.cspace_convert([X * 100, Y * 100, Z * 100], "XYZ100",
                                                 {"name": "CIELab", "XYZ100_w": [w * 100 for w in SRGB_WHITE]})
            else:
                v = convert_color(XYZColor(X, Y, Z, illuminant="srgb"), LuvColor).get_value_tuple()
            print(row(*c, *v))
    print("};")


if __name__ == "__main__":
    main()
