"""make_font.py - builds font/morvel.txt, the "morvel" glyph outlines the demo embeds.

USAGE (from the repository root, with Debian's python3 and python3-fonttools;
a python3 from elsewhere that lacks fontTools will not do):

    python3 tools/make_font.py            writes font/morvel.txt
    python3 tools/make_font.py --check    exits 1 if font/morvel.txt is not what
                                          this script produces now (for CI)
    python3 tools/make_font.py --source FILE.otf   reads another copy of the face

The source face is Dancing Script Regular from the Debian package
fonts-dancingscript (CFF outlines, 1000 units per em, SIL OFL 1.1); it is found
through dpkg so no install location is written down here.  The derived data is
called "morvel" because the OFL reserves the original family name.

WHAT COMES OUT
One tagged-text value: an integer-keyed map from every printable ASCII code
(32..126) to a glyph record of fourteen fields in a fixed order.  Font units are
1024 per em, so one source unit is 1.024 font units.  Every point is rounded to
whole source units: numbers are then printed exactly from integers and both
grids (metrics on 1.024, operands on 0.512) hold by construction.  Outline
operands are in outline space (y down, baseline at y = 1024); the box fields
stay in font space (y up).

The glyphs the demo shows ("Hello world!" plus the apostrophe and the space)
carry fixed metrics: their outlines are stretched per axis onto a fixed box.
`]` is scaled up until it alone reaches the ascent; any other glyph that would
leave the band between descent and ascent is scaled down about its origin.

Running it twice gives the same bytes: glyphs are processed in a fixed order,
and nothing depends on dict order, time or the machine.
"""

import argparse
import subprocess
import sys
from decimal import Decimal
from pathlib import Path

try:
    from fontTools.cu2qu import curve_to_quadratic
    from fontTools.pens.basePen import BasePen
    from fontTools.ttLib import TTFont
except ImportError:
    sys.exit("make_font.py: fontTools is missing; run it with the system python3 "
             "(Debian package python3-fonttools)")

REPO = Path(__file__).resolve().parent.parent
OUTPUT = REPO / "font" / "morvel.txt"
SOURCE_PACKAGE = "fonts-dancingscript"
SOURCE_FILE = "DancingScript-Regular.otf"
SOURCE_UPEM = 1000

# Whole source units ("su") are the working grid; one su is 1024 thousandths
# of a font unit, which is how numbers get printed.
THOUSANDTHS_PER_SU = 1024
BASELINE_SU = 1000  # outline-space y of the baseline: 1024 font units

# Largest distance a quadratic may stray from its cubic, in output su.
CURVE_TOLERANCE_SU = 1.0

ASCENT_SU = 930   # 952.32
DESCENT_SU = 426  # 436.224
LEADING_SU = 356  # 364.544

FIELDS = ("ascent", "data", "_width", "xMax", "xMin", "yMax", "yMin", "_height",
          "leading", "descent", "charCode", "leftsideBearing", "advanceWidth", "commands")

CMD_MOVE, CMD_LINE, CMD_CURVE = 1, 2, 3

# Fixed metrics in font units, written as the demo's layout expects them:
# code: (advanceWidth, xMin, xMax, yMin, yMax).
FIXED_METRICS = {
    72:  ("962.56", "2.048", "1228.8", "-436.224", "747.52"),    # H
    101: ("315.392", "-53.248", "337.92", "-14.336", "307.2"),   # e
    108: ("239.616", "-41.984", "402.432", "-15.36", "675.84"),  # l
    111: ("377.856", "-51.2", "401.408", "-14.336", "307.2"),    # o
    32:  ("276.48", "0", "0", "0", "0"),                         # space
    119: ("565.248", "-71.68", "588.8", "-14.336", "319.488"),   # w
    114: ("301.056", "-13.312", "324.608", "-14.336", "330.752"),  # r
    100: ("442.368", "-51.2", "601.088", "-17.408", "644.096"),  # d
    33:  ("335.872", "-2.048", "420.864", "-9.216", "696.32"),   # !
    39:  ("0", "31.744", "140.288", "496.64", "686.08"),         # '
}
RAISED_TO_ASCENT = 93  # ]


def font_units_to_su(text):
    su = Decimal(text) * 1000 / THOUSANDTHS_PER_SU
    if su != su.to_integral_value():
        raise ValueError(f"{text} font units is not a whole number of source units")
    return int(su)


def fixed_metrics_su(code):
    adv, x0, x1, y0, y1 = (font_units_to_su(t) for t in FIXED_METRICS[code])
    return adv, (x0, x1, y0, y1)


def find_source():
    listing = subprocess.run(["dpkg-query", "-L", SOURCE_PACKAGE], check=True,
                             capture_output=True, text=True).stdout.split("\n")
    for line in listing:
        if line.endswith("/" + SOURCE_FILE):
            return Path(line)
    raise FileNotFoundError(f"{SOURCE_FILE} is not in package {SOURCE_PACKAGE}")


# ---------------------------------------------------------------- outlines
# A contour is (start, segments); a segment is ("L", p), ("C", c1, c2, p) or
# ("Q", c, p).  Every contour is closed explicitly: its last segment ends at start.

class ContourPen(BasePen):
    """Collects cubic outlines as closed contours, keeping the source's point order."""

    def __init__(self, glyph_set):
        super().__init__(glyph_set)
        self.contours = []
        self._start = None
        self._segments = None

    def _moveTo(self, p):
        self._start, self._segments = p, []

    def _lineTo(self, p):
        self._segments.append(("L", p))

    def _curveToOne(self, c1, c2, p):
        self._segments.append(("C", c1, c2, p))

    def _qCurveToOne(self, c, p):
        self._segments.append(("Q", c, p))

    def _closePath(self):
        # CFF closes with an implied line when the last point is not the start.
        if self._segments and self._segments[-1][-1] != self._start:
            self._segments.append(("L", self._start))
        if self._segments:
            self.contours.append((self._start, self._segments))
        self._start = self._segments = None

    _endPath = _closePath


def read_cubic_contours(glyph_set, glyph_name):
    pen = ContourPen(glyph_set)
    glyph_set[glyph_name].draw(pen)
    return pen.contours


def contour_points(contours):
    for start, segments in contours:
        yield start
        for seg in segments:
            yield from seg[1:]


def bounds(points):
    xs, ys = zip(*points)
    return min(xs), max(xs), min(ys), max(ys)


def to_quadratic(contours, tolerance):
    """Splits every cubic into quadratics; implied on-curve points become explicit."""
    result = []
    for start, segments in contours:
        quads, current = [], start
        for seg in segments:
            if seg[0] == "C":
                spline = curve_to_quadratic([current, *seg[1:]], tolerance)
                if spline is None:
                    raise ValueError("cu2qu found no quadratic spline for a curve")
                controls, end = spline[1:-1], spline[-1]
                for i, c in enumerate(controls):
                    if i + 1 < len(controls):
                        nxt = controls[i + 1]
                        on = ((c[0] + nxt[0]) / 2, (c[1] + nxt[1]) / 2)
                    else:
                        on = end
                    quads.append(("Q", c, on))
            else:
                quads.append(seg)
            current = seg[-1]
        result.append((start, quads))
    return result


def map_points(contours, fn):
    return [(fn(start), [(seg[0], *map(fn, seg[1:])) for seg in segments])
            for start, segments in contours]


def round_su(v):
    # Half-up rather than Python's half-even: easier to reproduce elsewhere.
    return int((Decimal(repr(v)) + Decimal("0.5")).to_integral_value(rounding="ROUND_FLOOR"))


def drop_degenerate(contours):
    """Removes zero-length segments and turns curves with a control point on an
    end point into the lines they are.  Closure survives: a dropped segment
    ends where the previous one did."""
    result = []
    for start, segments in contours:
        kept, current = [], start
        for seg in segments:
            end = seg[-1]
            if seg[0] == "Q" and (seg[1] == current or seg[1] == end):
                seg = ("L", end)
            if seg[0] == "L" and end == current:
                continue
            kept.append(seg)
            current = end
        if len(kept) >= 2:  # fewer cannot enclose anything
            result.append((start, kept))
    return result


# ---------------------------------------------------------------- glyphs

class Glyph:
    def __init__(self, code, advance, contours):
        self.code = code
        self.advance = advance      # su
        self.contours = contours    # integer su, font space (y up)
        if contours:
            self.box = bounds(list(contour_points(contours)))  # x0, x1, y0, y1
        else:
            self.box = (0, 0, 0, 0)


def build_glyph(code, glyph_set, glyph_name, source_advance, uniform_scale=1.0):
    cubic = read_cubic_contours(glyph_set, glyph_name)
    fixed = code in FIXED_METRICS
    if not cubic:
        advance = fixed_metrics_su(code)[0] if fixed else round_su(source_advance * uniform_scale)
        return Glyph(code, advance, [])

    if fixed:
        advance, (tx0, tx1, ty0, ty1) = fixed_metrics_su(code)
        cx0, cx1, cy0, cy1 = bounds(list(contour_points(cubic)))
        # The per-axis stretch is estimated on the cubic box so the quadratic
        # tolerance can be set in output units before the exact box is known.
        stretch = max((tx1 - tx0) / (cx1 - cx0), (ty1 - ty0) / (cy1 - cy0))
        quad = to_quadratic(cubic, CURVE_TOLERANCE_SU / stretch)
        qx0, qx1, qy0, qy1 = bounds(list(contour_points(quad)))
        sx, sy = (tx1 - tx0) / (qx1 - qx0), (ty1 - ty0) / (qy1 - qy0)

        def place(p):
            x = round_su(tx0 + (p[0] - qx0) * sx)
            y = round_su(ty0 + (p[1] - qy0) * sy)
            return min(max(x, tx0), tx1), min(max(y, ty0), ty1)
    else:
        s = uniform_scale
        quad = to_quadratic(cubic, CURVE_TOLERANCE_SU / s)
        if code == RAISED_TO_ASCENT:
            s = ASCENT_SU / bounds(list(contour_points(quad)))[3]
            quad = to_quadratic(cubic, CURVE_TOLERANCE_SU / s)
        advance = round_su(source_advance * s)

        def place(p):
            return round_su(p[0] * s), round_su(p[1] * s)

    return Glyph(code, advance, drop_degenerate(map_points(quad, place)))


def fits_band(glyph):
    """Keeps clear of the band edges so the ascent belongs to `]` and the
    descent to H alone."""
    return not glyph.contours or (glyph.box[2] > -DESCENT_SU and glyph.box[3] < ASCENT_SU)


def build_glyphs(source_path):
    font = TTFont(str(source_path))
    if font["head"].unitsPerEm != SOURCE_UPEM:
        raise ValueError(f"expected {SOURCE_UPEM} units per em in {source_path.name}")
    cmap, glyph_set, hmtx = font.getBestCmap(), font.getGlyphSet(), font["hmtx"]
    glyphs = {}
    for code in range(32, 127):
        name = cmap.get(code)
        if name is None:
            raise ValueError(f"{source_path.name} has no glyph for {chr(code)!r}")
        advance = hmtx[name][0]
        glyph = build_glyph(code, glyph_set, name, advance)
        if code not in FIXED_METRICS and code != RAISED_TO_ASCENT and not fits_band(glyph):
            # Shrink toward the origin; rounding may still touch the edge, so
            # step down a unit at a time until it is clear.
            y0, y1 = glyph.box[2], glyph.box[3]
            limit = min((ASCENT_SU - 1) / y1 if y1 > 0 else 1.0,
                        (DESCENT_SU - 1) / -y0 if y0 < 0 else 1.0)
            while not fits_band(glyph):
                glyph = build_glyph(code, glyph_set, name, advance, limit)
                limit *= 1 - 1 / ASCENT_SU
        glyphs[code] = glyph
    check_set_relations(glyphs)
    return glyphs


def check_set_relations(glyphs):
    top = max(g.box[3] for g in glyphs.values())
    bottom = min(g.box[2] for g in glyphs.values())
    if top != ASCENT_SU or bottom != -DESCENT_SU:
        raise ValueError(f"glyph set spans {bottom}..{top} su, expected "
                         f"{-DESCENT_SU}..{ASCENT_SU}")
    for code in FIXED_METRICS:
        advance, box = fixed_metrics_su(code)
        if glyphs[code].advance != advance or glyphs[code].box != box:
            raise ValueError(f"glyph {code} missed its fixed metrics: "
                             f"{glyphs[code].advance} {glyphs[code].box}")


# ---------------------------------------------------------------- writing

def format_su(su):
    """A whole number of source units as font units, digits made from integers."""
    thousandths = su * THOUSANDTHS_PER_SU
    whole, frac = divmod(abs(thousandths), 1000)
    text = str(whole) if frac == 0 else f"{whole}.{frac:03d}".rstrip("0")
    return "-" + text if thousandths < 0 else text


class Writer:
    def __init__(self):
        self.parts = []
        self.strings = {}

    def string(self, s):
        if s in self.strings:
            self.parts.append(f"R{self.strings[s]}")
            return
        if not all(ch.isascii() and (ch.isalnum() or ch == "_") for ch in s):
            raise ValueError(f"string {s!r} would need escaping")
        self.strings[s] = len(self.strings)
        self.parts.append(f"y{len(s)}:{s}")

    def double(self, su):
        self.parts.append("d" + format_su(su))

    def integer(self, n):
        self.parts.append(f"i{n}")

    def text(self):
        return "".join(self.parts)


def glyph_fields(g):
    """The record's fields in file order, each as (writer method, value)."""
    data, commands = [], []
    for start, segments in g.contours:
        commands.append(CMD_MOVE)
        data += [start[0], BASELINE_SU - start[1]]
        for seg in segments:
            commands.append(CMD_LINE if seg[0] == "L" else CMD_CURVE)
            for x, y in seg[1:]:
                data += [x, BASELINE_SU - y]
    x0, x1, y0, y1 = g.box
    return [
        ("double", ASCENT_SU), ("doubles", data), ("double", g.advance),
        ("double", x1), ("double", x0), ("double", y1), ("double", y0),
        ("double", y1 - x0),  # _height is yMax - xMin by the layout's convention
        ("double", LEADING_SU), ("double", DESCENT_SU), ("int", g.code),
        ("double", x0), ("double", g.advance), ("ints", commands),
    ]


def write_glyph(w, g):
    w.parts.append("o")
    for name, (kind, value) in zip(FIELDS, glyph_fields(g)):
        w.string(name)
        if kind == "double":
            w.double(value)
        elif kind == "int":
            w.integer(value)
        else:
            element = w.double if kind == "doubles" else w.integer
            w.parts.append("a")
            for v in value:
                element(v)
            w.parts.append("h")
    w.parts.append("g")


def entry_order(codes):
    # The map is laid out by hash bucket (key mod 56), highest bucket first.
    return sorted(codes, key=lambda k: (-(k % 56), k))


def serialize(glyphs):
    w = Writer()
    w.parts.append("q")
    for code in entry_order(glyphs):
        w.parts.append(f":{code}")
        write_glyph(w, glyphs[code])
    w.parts.append("h")
    return w.text().encode("ascii")


def main(argv):
    ap = argparse.ArgumentParser(description="Builds font/morvel.txt from Dancing Script Regular.")
    ap.add_argument("--check", action="store_true",
                    help="compare with font/morvel.txt instead of writing it")
    ap.add_argument("--source", type=Path, help="the .otf to read (default: from dpkg)")
    args = ap.parse_args(argv)

    source = args.source or find_source()
    out = serialize(build_glyphs(source))
    if args.check:
        if not OUTPUT.exists() or OUTPUT.read_bytes() != out:
            print("font/morvel.txt is out of date: run python3 tools/make_font.py",
                  file=sys.stderr)
            return 1
        print("font/morvel.txt is up to date")
        return 0
    OUTPUT.write_bytes(out)
    print(f"wrote font/morvel.txt ({len(out)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
