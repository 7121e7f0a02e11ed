#!/usr/bin/python3
"""Writes the five built-in tables of Varnelt, varnelt/101.txt ... 105.txt.

Run by hand from the repository root (python3 scripts/varnelt_tables.py); the
build embeds the files and never runs this script. Every table is text with
one record per line, lines ended by CR LF.

101  spectral locus of the CIE 1931 2-degree observer, 400..700 nm in 5 nm
     steps: wavelength, x, y, z, each chromaticity the colour-matching function
     (four decimals) over their sum, written with up to nine decimals, values
     below 1e-4 in the exponent form 9.32401E-05.
102  wavelength discrimination, 400..660 nm in 10 nm steps.
103  achromatic thresholds per hue 0..255: upper lightness limit, saturation
     threshold at mid lightness, lower lightness limit. Measured values at a
     few hues, joined by a shape-preserving cubic so that the extrema stay
     where the measurements put them.
104  lightness tolerance per lightness 0..255; a zero byte follows the last
     line feed.
105  default similarity range (low, high) per hue 0..255, both columns
     non-decreasing, joined the same way between measured hues and rounded.

The script checks the constraints the library relies on before it writes.
"""

import math
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "varnelt")

# CIE 1931 2-degree colour-matching functions x-bar, y-bar, z-bar, four decimals.
CMF = [
    (400, 0.0143, 0.0004, 0.0679), (405, 0.0232, 0.0006, 0.1102),
    (410, 0.0435, 0.0012, 0.2074), (415, 0.0776, 0.0022, 0.3713),
    (420, 0.1344, 0.0040, 0.6456), (425, 0.2148, 0.0073, 1.0391),
    (430, 0.2839, 0.0116, 1.3856), (435, 0.3285, 0.0168, 1.6230),
    (440, 0.3483, 0.0230, 1.7471), (445, 0.3481, 0.0298, 1.7826),
    (450, 0.3362, 0.0380, 1.7721), (455, 0.3187, 0.0480, 1.7441),
    (460, 0.2908, 0.0600, 1.6692), (465, 0.2511, 0.0739, 1.5281),
    (470, 0.1954, 0.0910, 1.2876), (475, 0.1421, 0.1126, 1.0419),
    (480, 0.0956, 0.1390, 0.8130), (485, 0.0580, 0.1693, 0.6162),
    (490, 0.0320, 0.2080, 0.4652), (495, 0.0147, 0.2586, 0.3533),
    (500, 0.0049, 0.3230, 0.2720), (505, 0.0024, 0.4073, 0.2123),
    (510, 0.0093, 0.5030, 0.1582), (515, 0.0291, 0.6082, 0.1117),
    (520, 0.0633, 0.7100, 0.0782), (525, 0.1096, 0.7932, 0.0573),
    (530, 0.1655, 0.8620, 0.0422), (535, 0.2257, 0.9149, 0.0298),
    (540, 0.2904, 0.9540, 0.0203), (545, 0.3597, 0.9803, 0.0134),
    (550, 0.4334, 0.9950, 0.0087), (555, 0.5121, 1.0000, 0.0057),
    (560, 0.5945, 0.9950, 0.0039), (565, 0.6784, 0.9786, 0.0027),
    (570, 0.7621, 0.9520, 0.0021), (575, 0.8425, 0.9154, 0.0018),
    (580, 0.9163, 0.8700, 0.0017), (585, 0.9786, 0.8163, 0.0014),
    (590, 1.0263, 0.7570, 0.0011), (595, 1.0567, 0.6949, 0.0010),
    (600, 1.0622, 0.6310, 0.0008), (605, 1.0456, 0.5668, 0.0006),
    (610, 1.0026, 0.5030, 0.0003), (615, 0.9384, 0.4412, 0.0002),
    (620, 0.8544, 0.3810, 0.0002), (625, 0.7514, 0.3210, 0.0001),
    (630, 0.6424, 0.2650, 0.0000), (635, 0.5419, 0.2170, 0.0000),
    (640, 0.4479, 0.1750, 0.0000), (645, 0.3608, 0.1382, 0.0000),
    (650, 0.2835, 0.1070, 0.0000), (655, 0.2187, 0.0816, 0.0000),
    (660, 0.1649, 0.0610, 0.0000), (665, 0.1212, 0.0446, 0.0000),
    (670, 0.0874, 0.0320, 0.0000), (675, 0.0636, 0.0232, 0.0000),
    (680, 0.0468, 0.0170, 0.0000), (685, 0.0329, 0.0119, 0.0000),
    (690, 0.0227, 0.0082, 0.0000), (695, 0.0158, 0.0057, 0.0000),
    (700, 0.0114, 0.0041, 0.0000),
]

DISCRIMINATION = [
    (400, "9.65"), (410, "2.4"), (420, "2.45"), (430, "2.525"), (440, "4.95"),
    (450, "4.525"), (460, "2.85"), (470, "1.85"), (480, "1.7"), (490, "1.9"),
    (500, "2.8"), (510, "3.55"), (520, "3.8"), (530, "4.2"), (540, "3.3"),
    (550, "2.15"), (560, "1.9"), (570, "1.85"), (580, "1.85"), (590, "2.05"),
    (600, "2.5"), (610, "2.95"), (620, "3.85"), (630, "4.85"), (640, "6"),
    (650, "9.05"), (660, "12"),
]

# Lightness tolerance: (first lightness, last lightness, tolerance).
TOLERANCE = [
    (0, 1, 45), (2, 2, 43), (3, 3, 41), (4, 4, 40), (5, 6, 39), (7, 9, 38),
    (10, 12, 37), (13, 18, 36), (19, 25, 35), (26, 36, 34), (37, 54, 33),
    (55, 99, 32), (100, 185, 31), (186, 255, 30),
]

# Achromatic thresholds: measured hues, as the text of their values, and the
# knots of the three columns between them (hue 256 closes the circle).
THRESHOLD_LINES = {
    0: "250.515175,7.756978,22.477777",
    42: "226.13636,9.633091,18.619532",
    144: "246.9804375,23.181822,30.14855",
    176: "250.77137,5.014596,33.136051",
    255: "248.7563325,7.412887,22.477777",
}
UPPER_KNOTS = [
    (0, 250.515175), (5, 250.35), (14, 248.2), (24, 242.4), (34, 233.3),
    (42, 226.13636), (43, 226.158), (44, 226.161), (45, 226.13636), (46, 226.152),
    (47, 226.13636), (48, 226.159), (49, 226.171), (50, 226.13636), (58, 228.9),
    (70, 234.6), (85, 240.2), (100, 243.6), (120, 245.9), (144, 246.9804375),
    (160, 249.2), (176, 250.77137), (192, 250.25), (210, 248.6), (230, 247.3),
    (245, 247.7), (255, 248.7563325), (256, 250.515175),
]
MID_KNOTS = [
    (0, 7.756978), (20, 8.41), (42, 9.633091), (64, 11.92), (90, 15.47),
    (115, 19.86), (130, 22.35), (144, 23.181822), (154, 18.9), (165, 10.2),
    (176, 5.014596), (189, 4.792), (200, 4.7612), (215, 5.284), (235, 6.377),
    (255, 7.412887), (256, 7.756978),
]
LOWER_KNOTS = [
    (0, 22.477777), (15, 20.83), (30, 19.31), (42, 18.619532), (60, 17.4096),
    (80, 18.22), (100, 21.47), (120, 25.96), (144, 30.14855), (160, 32.31),
    (176, 33.136051), (195, 32.04), (215, 28.52), (235, 24.83), (255, 22.477777),
    (256, 22.477777),
]

# Similarity ranges: measured hues and the knots of low and high.
RANGE_LINES = {
    0: (-11, 14), 12: (-4, 20), 13: (1, 21), 60: (50, 77), 80: (60, 104),
    97: (62, 107), 128: (122, 136), 190: (171, 192), 212: (211, 215),
    244: (241, 260), 255: (245, 270),
}
LOW_KNOTS = [
    (0, -11), (12, -4), (13, 1), (36, 26), (60, 50), (80, 60), (88, 61.6),
    (96, 62.2), (97, 62.4), (98, 64.1), (112, 93), (128, 122), (160, 149),
    (190, 171), (201, 190), (210, 208), (211, 209), (212, 211), (213, 211.3), (214, 212.1), (220, 215.2), (228, 222),
    (244, 241), (255, 245),
]
HIGH_KNOTS = [
    (0, 14), (12, 20), (13, 21), (36, 48), (60, 77), (80, 104), (88, 105.3),
    (96, 106.3), (97, 107), (98, 107.6), (112, 121), (128, 136), (160, 164),
    (190, 192), (201, 203), (210, 213), (211, 214), (212, 215), (213, 216.4), (214, 217.6), (220, 225),
    (228, 234), (243, 254), (244, 260),
    (255, 270),
]


def pchip(knots, periodic):
    """Shape-preserving piecewise cubic through the knots, as a function.

    The slope at a knot is zero where the curve turns, so no value overshoots
    its neighbouring knots and every extremum lies on a knot. A periodic curve
    joins its last knot to its first."""
    xs = [k[0] for k in knots]
    ys = [k[1] for k in knots]
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    d = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]

    def blend(hl, dl, hr, dr):
        if dl == 0 or dr == 0 or (dl > 0) != (dr > 0):
            return 0.0
        w1, w2 = 2 * hr + hl, hr + 2 * hl
        return (w1 + w2) / (w1 / dl + w2 / dr)

    m = [0.0] * n
    for i in range(1, n - 1):
        m[i] = blend(h[i - 1], d[i - 1], h[i], d[i])
    if periodic:
        m[0] = m[-1] = blend(h[-1], d[-1], h[0], d[0])
    else:
        m[0], m[-1] = d[0], d[-1]

    def value(x):
        i = max(j for j in range(n - 1) if xs[j] <= x)
        t = (x - xs[i]) / h[i]
        h00, h10 = 2 * t ** 3 - 3 * t ** 2 + 1, t ** 3 - 2 * t ** 2 + t
        h01, h11 = -2 * t ** 3 + 3 * t ** 2, t ** 3 - t ** 2
        return h00 * ys[i] + h10 * h[i] * m[i] + h01 * ys[i + 1] + h11 * h[i] * m[i + 1]

    return value


def decimal(v, places):
    text = "%.*f" % (places, v)
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def chromaticity(v):
    if v == 0:
        return "0"
    if v < 1e-4:
        mantissa, exponent = ("%.5E" % v).split("E")
        return mantissa.rstrip("0").rstrip(".") + "E" + exponent
    return decimal(v, 9)


def spectral_locus():
    lines = []
    for wl, xb, yb, zb in CMF:
        s = xb + yb + zb
        lines.append("%d,%s,%s,%s" % (wl, chromaticity(xb / s), chromaticity(yb / s), chromaticity(zb / s)))
    for telling in ("400,0.173123487,0.004842615,0.822033898", "405,0.173134328,0.004477612,0.82238806",
                    "520,0.074339401,0.833822666,0.091837933", "600,0.6270366,0.372491145,0.000472255",
                    "625,0.700606061,0.299300699,9.32401E-05", "700,0.735483871,0.264516129,0"):
        assert telling in lines, telling
    assert len(lines) == 61
    return lines


def discrimination():
    return ["%d,%s" % (wl, step) for wl, step in DISCRIMINATION]


def tolerance():
    lines = []
    for first, last, value in TOLERANCE:
        lines += [str(value)] * (last - first + 1)
    assert len(lines) == 256
    return lines


def thresholds():
    columns = [pchip(UPPER_KNOTS, True), pchip(MID_KNOTS, True), pchip(LOWER_KNOTS, True)]
    lines, rows = [], []
    for hue in range(256):
        line = THRESHOLD_LINES.get(hue) or ",".join(decimal(c(hue), 6) for c in columns)
        lines.append(line)
        rows.append([float(v) for v in line.split(",")])
    upper, mid, lower = ([r[c] for r in rows] for c in range(3))
    assert [h for h in range(256) if upper[h] == min(upper)] == [42, 45, 47, 50]
    assert min(upper) == 226.13636 and round(max(upper), 1) == 250.8 and upper.index(max(upper)) == 176
    assert round(min(mid), 2) == 4.76 and max(mid) == 23.181822 and mid.count(max(mid)) == 1
    assert round(min(lower), 1) == 17.4 and max(lower) == 33.136051 and lower.count(max(lower)) == 1
    for h in range(256):
        assert lower[h] < 127 and upper[h] > 128
    for c in (upper, mid, lower):
        assert max(abs(c[h] - c[h - 1]) for h in range(256)) < 2.0
    return lines


def ranges():
    low_of, high_of = pchip(LOW_KNOTS, False), pchip(HIGH_KNOTS, False)
    pairs = []
    for hue in range(256):
        pairs.append(RANGE_LINES.get(hue) or (round(low_of(hue)), round(high_of(hue))))
    low = [p[0] for p in pairs]
    high = [p[1] for p in pairs]
    width = [high[h] - low[h] for h in range(256)]
    assert all(low[h] <= low[h + 1] and high[h] <= high[h + 1] for h in range(255))
    assert all(low[h] <= h <= high[h] for h in range(256))
    assert [h for h in range(256) if low[h] < 0] == list(range(13))
    assert [h for h in range(256) if high[h] > 255] == list(range(244, 256))
    assert min(width) == 4 and width.count(4) == 1 and width[212] == 4
    assert max(width) == 45 and width.count(45) == 1 and width[97] == 45
    for hue, pair in RANGE_LINES.items():
        assert pairs[hue] == pair
    return ["%d,%d" % p for p in pairs]


def write(number, lines, trailer=b""):
    with open(os.path.join(OUT, "%d.txt" % number), "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("ascii") + trailer)


def main():
    write(101, spectral_locus())
    write(102, discrimination())
    write(103, thresholds())
    write(104, tolerance(), b"\0")
    write(105, ranges())


if __name__ == "__main__":
    main()
