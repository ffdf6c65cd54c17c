"""check_font.py - reads font/morvel.txt back on its own and checks what the demo relies on.

USAGE (from the repository root; plain python3, no fontTools needed):

    python3 tools/check_font.py [FILE]     default FILE: font/morvel.txt

Prints one line per failed check and exits 1 if there was any; then prints the
outline statistics.  The parser here is written separately from
tools/make_font.py on purpose, so a writer bug is not mirrored by a reader bug.
Numbers are kept as exact thousandths of a font unit (ints) throughout.
"""

import re
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent

FIELDS = ("ascent", "data", "_width", "xMax", "xMin", "yMax", "yMin", "_height",
          "leading", "descent", "charCode", "leftsideBearing", "advanceWidth", "commands")
ASCENT, LEADING, DESCENT = 952320, 364544, 436224
BASELINE = 1024000
SU = 1024        # one source unit, in thousandths
HALF_SU = 512

SPACE_ENTRY = (":32oR0d952.32R1ahR2d276.48R3d0R4d0R5d0R6d0R7d0R8d364.544R9d436.224"
               "R10i32R11d0R12d276.48R13ahg")

# code: advanceWidth, xMin, xMax, yMin, yMax, _height (font units as printed)
FIXED = {
    72:  ("962.56", "2.048", "1228.8", "-436.224", "747.52", "745.472"),
    101: ("315.392", "-53.248", "337.92", "-14.336", "307.2", "360.448"),
    108: ("239.616", "-41.984", "402.432", "-15.36", "675.84", "717.824"),
    111: ("377.856", "-51.2", "401.408", "-14.336", "307.2", "358.4"),
    32:  ("276.48", "0", "0", "0", "0", "0"),
    119: ("565.248", "-71.68", "588.8", "-14.336", "319.488", "391.168"),
    114: ("301.056", "-13.312", "324.608", "-14.336", "330.752", "344.064"),
    100: ("442.368", "-51.2", "601.088", "-17.408", "644.096", "695.296"),
    33:  ("335.872", "-2.048", "420.864", "-9.216", "696.32", "698.368"),
    39:  ("0", "31.744", "140.288", "496.64", "686.08", "654.336"),
}

NUMBER = re.compile(r"-?(0|[1-9][0-9]*)(\.[0-9]{0,2}[1-9])?")


class ParseError(Exception):
    pass


def thousandths(text):
    """Exact value of canonical number text; anything else is refused."""
    if not NUMBER.fullmatch(text) or text == "-0":
        raise ParseError(f"number text {text!r} is not in canonical form")
    neg = text.startswith("-")
    whole, _, frac = text.lstrip("-").partition(".")
    v = int(whole) * 1000 + int((frac + "000")[:3])
    return -v if neg else v


class Reader:
    def __init__(self, text):
        self.text, self.pos, self.strings = text, 0, []

    def peek(self):
        if self.pos >= len(self.text):
            raise ParseError("unexpected end of text")
        return self.text[self.pos]

    def take(self):
        ch = self.peek()
        self.pos += 1
        return ch

    def digits(self, allow_sign=False):
        start = self.pos
        if allow_sign and self.pos < len(self.text) and self.text[self.pos] == "-":
            self.pos += 1
        while self.pos < len(self.text) and self.text[self.pos].isdigit():
            self.pos += 1
        if self.pos == start:
            raise ParseError(f"digits expected at {start}")
        return self.text[start:self.pos]

    def number_text(self):
        start = self.pos
        while self.pos < len(self.text) and self.text[self.pos] in "-.0123456789":
            self.pos += 1
        return self.text[start:self.pos]

    def value(self):
        tag = self.take()
        if tag == "d":
            return ("d", thousandths(self.number_text()))
        if tag == "i":
            return ("i", int(self.digits(allow_sign=True)))
        if tag == "y":
            n = int(self.digits())
            if self.take() != ":":
                raise ParseError("':' expected after string length")
            s = self.text[self.pos:self.pos + n]
            if len(s) != n:
                raise ParseError("string runs past the end")
            self.pos += n
            self.strings.append(s)
            return ("y", s)
        if tag == "R":
            i = int(self.digits())
            if i >= len(self.strings):
                raise ParseError(f"string reference R{i} past the cache")
            return ("R", self.strings[i], i)
        if tag == "a":
            items = []
            while self.peek() != "h":
                items.append(self.value())
            self.pos += 1
            return ("a", items)
        if tag == "o":
            pairs = []
            while self.peek() != "g":
                key = self.value()
                if key[0] not in ("y", "R"):
                    raise ParseError("record key is not a string")
                pairs.append((key, self.value()))
            self.pos += 1
            return ("o", pairs)
        if tag == "q":
            entries = []
            while self.peek() != "h":
                if self.take() != ":":
                    raise ParseError("':' expected before map key")
                entries.append((int(self.digits(allow_sign=True)), self.value()))
            self.pos += 1
            return ("q", entries)
        raise ParseError(f"unknown tag {tag!r} at {self.pos - 1}")


# ---------------------------------------------------------------- geometry

def split_contours(commands, data):
    """[(start, [(kind, points...)])] in outline space; raises on a bad stream."""
    contours, pos = [], 0
    for cmd in commands:
        n = {1: 2, 2: 2, 3: 4}.get(cmd)
        if n is None:
            raise ParseError(f"command {cmd} is not 1, 2 or 3")
        pts = [(data[pos + i], data[pos + i + 1]) for i in range(0, n, 2)]
        pos += n
        if cmd == 1:
            contours.append((pts[0], []))
        elif not contours:
            raise ParseError("outline does not begin with a move")
        else:
            contours[-1][1].append((cmd, *pts))
    if pos != len(data):
        raise ParseError(f"data holds {len(data)} numbers, commands use {pos}")
    return contours


def flatten(contour, steps=8):
    start, segs = contour
    poly, cur = [start], start
    for seg in segs:
        if seg[0] == 2:
            poly.append(seg[1])
        else:
            c, e = seg[1], seg[2]
            for k in range(1, steps + 1):
                t = k / steps
                a, b, d = (1 - t) ** 2, 2 * t * (1 - t), t * t
                poly.append((a * cur[0] + b * c[0] + d * e[0], a * cur[1] + b * c[1] + d * e[1]))
        cur = seg[-1]
    return poly


def signed_area(poly):
    return sum(poly[i][0] * poly[i - 1][1] - poly[i - 1][0] * poly[i][1]
               for i in range(len(poly))) / 2


def inside(pt, poly):
    x, y, hit = pt[0], pt[1], False
    for i in range(len(poly)):
        (x1, y1), (x2, y2) = poly[i - 1], poly[i]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def winding_faults(contours):
    """Each contour must wind opposite to the smallest contour that holds it."""
    polys = [flatten(c) for c in contours]
    areas = [signed_area(p) for p in polys]
    faults = []
    for i, p in enumerate(polys):
        holders = [j for j in range(len(polys)) if j != i and abs(areas[j]) > abs(areas[i])
                   and all(inside(pt, polys[j]) for pt in p)]
        if holders:
            parent = min(holders, key=lambda j: abs(areas[j]))
            if (areas[parent] > 0) == (areas[i] > 0):
                faults.append(f"contour {i} winds like contour {parent} that holds it")
    return faults, areas


# ---------------------------------------------------------------- checks

def fmt(t):
    whole, frac = divmod(abs(t), 1000)
    s = str(whole) if frac == 0 else f"{whole}.{frac:03d}".rstrip("0")
    return "-" + s if t < 0 else s


def check(text):
    faults = []
    fail = faults.append

    if not text.startswith("q:55oy6:ascent"):
        fail("file does not begin with q:55oy6:ascent")
    if any(not ("!" <= ch <= "~") for ch in text):
        fail("file holds characters outside printable ASCII without space")
    if SPACE_ENTRY not in text:
        fail("space entry is not the fixed text")

    reader = Reader(text)
    root = reader.value()
    if reader.pos != len(text):
        fail(f"{len(text) - reader.pos} characters after the value")
    if root[0] != "q":
        raise ParseError("top value is not an integer-keyed map")
    if reader.strings != list(FIELDS):
        fail(f"string cache is {reader.strings}, expected the field names in order")

    keys = [k for k, _ in root[1]]
    if sorted(keys) != list(range(32, 127)):
        fail("keys are not exactly 32..126")
    if keys != sorted(keys, key=lambda k: (-(k % 56), k)):
        fail("entries are not in bucket order")

    glyphs = {}
    for n, (key, rec) in enumerate(root[1]):
        if rec[0] != "o":
            fail(f"{key}: not a record")
            continue
        names = [k[1] for k, _ in rec[1]]
        if names != list(FIELDS):
            fail(f"{key}: fields {names}")
            continue
        tags = [k[0] for k, _ in rec[1]]
        refs = [k[2] for k, _ in rec[1] if k[0] == "R"]
        if n == 0 and tags != ["y"] * 14:
            fail(f"{key}: first record must spell its field names")
        if n > 0 and refs != list(range(14)):
            fail(f"{key}: field names must be R0..R13")
        f = {k[1]: v for k, v in rec[1]}
        for name in FIELDS:
            want = {"data": "a", "commands": "a", "charCode": "i"}.get(name, "d")
            if f[name][0] != want:
                fail(f"{key}: {name} has tag {f[name][0]}")
        if any(v[0] != "d" for v in f["data"][1]) or any(v[0] != "i" for v in f["commands"][1]):
            fail(f"{key}: array element tags")
        g = {name: f[name][1] for name in FIELDS if name not in ("data", "commands")}
        g["data"] = [v[1] for v in f["data"][1]]
        g["commands"] = [v[1] for v in f["commands"][1]]
        glyphs[key] = g

    for key, g in sorted(glyphs.items()):
        tag = f"{key} {chr(key)!r}"
        if (g["ascent"], g["leading"], g["descent"]) != (ASCENT, LEADING, DESCENT):
            fail(f"{tag}: ascent/leading/descent")
        if g["charCode"] != key:
            fail(f"{tag}: charCode {g['charCode']}")
        if g["_width"] != g["advanceWidth"]:
            fail(f"{tag}: _width differs from advanceWidth")
        if g["leftsideBearing"] != g["xMin"]:
            fail(f"{tag}: leftsideBearing differs from xMin")
        if g["_height"] != g["yMax"] - g["xMin"]:
            fail(f"{tag}: _height is not yMax - xMin")
        for name in ("_width", "xMax", "xMin", "yMax", "yMin", "advanceWidth"):
            if g[name] % SU:
                fail(f"{tag}: {name} {fmt(g[name])} is off the 1.024 grid")
        if any(v % HALF_SU for v in g["data"]):
            fail(f"{tag}: an operand is off the 0.512 grid")
        try:
            contours = split_contours(g["commands"], g["data"])
        except ParseError as e:
            fail(f"{tag}: {e}")
            continue
        g["contours"] = contours
        for i, (start, segs) in enumerate(contours):
            if not segs or segs[-1][-1] != start:
                fail(f"{tag}: contour {i} is not closed")
        xs, ys = g["data"][0::2], g["data"][1::2]
        box = (min(xs), max(xs), BASELINE - max(ys), BASELINE - min(ys)) if xs else (0, 0, 0, 0)
        if box != (g["xMin"], g["xMax"], g["yMin"], g["yMax"]):
            fail(f"{tag}: box fields are not the extremes of the operands")
        if g["yMin"] < -DESCENT or g["yMax"] > ASCENT:
            fail(f"{tag}: leaves the band between descent and ascent")
        wf, g["areas"] = winding_faults(contours)
        faults += [f"{tag}: {w}" for w in wf]

    for key, row in FIXED.items():
        g = glyphs.get(key)
        want = [thousandths(t) for t in row]
        got = g and [g["advanceWidth"], g["xMin"], g["xMax"], g["yMin"], g["yMax"], g["_height"]]
        if got != want:
            fail(f"{key}: fixed metrics {got and [fmt(v) for v in got]} expected {list(row)}")

    top = [k for k, g in glyphs.items() if g["yMax"] == ASCENT]
    bottom = [k for k, g in glyphs.items() if g["yMin"] == -DESCENT]
    if max(g["yMax"] for g in glyphs.values()) != ASCENT or top != [93]:
        fail(f"ascent must be reached by ] alone, reached by {top}")
    if min(g["yMin"] for g in glyphs.values()) != -DESCENT or bottom != [72]:
        fail(f"descent must be reached by H alone, reached by {bottom}")
    return faults, glyphs


def report(glyphs, size):
    moves = sum(g["commands"].count(1) for g in glyphs.values())
    lines = sum(g["commands"].count(2) for g in glyphs.values())
    curves = sum(g["commands"].count(3) for g in glyphs.values())
    operands = sum(len(g["data"]) for g in glyphs.values())
    widest = max(glyphs, key=lambda k: (glyphs[k]["advanceWidth"], -k))

    def extreme(name, pick):
        k = pick(glyphs, key=lambda k: glyphs[k][name])
        return f"{name} {fmt(glyphs[k][name])} ({chr(k)!r})"

    print(f"file size      {size} bytes")
    print(f"contours       {moves}")
    print(f"lines          {lines}")
    print(f"curves         {curves}")
    print(f"operands       {operands}")
    print(f"widest advance {fmt(glyphs[widest]['advanceWidth'])} ({chr(widest)!r})")
    print("extreme boxes  " + ", ".join([extreme("xMin", min), extreme("xMax", max),
                                         extreme("yMin", min), extreme("yMax", max)]))
    print(f"xMin < 0       {sum(g['xMin'] < 0 for g in glyphs.values())} glyphs")
    print(f"xMax > advance {sum(g['xMax'] > g['advanceWidth'] for g in glyphs.values())} glyphs")
    print(f"H commands     {len(glyphs[72]['commands'])}")


def main(argv):
    path = Path(argv[0]) if argv else REPO / "font" / "morvel.txt"
    text = path.read_bytes().decode("ascii", errors="replace")
    try:
        faults, glyphs = check(text)
    except ParseError as e:
        print(f"unreadable: {e}")
        return 1
    for f in faults:
        print("FAIL " + f)
    print(f"{len(faults)} faults")
    report(glyphs, len(text))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
