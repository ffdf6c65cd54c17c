#!/usr/bin/python3
"""The demo in a real window on a screen scaled to 2x, as a desktop sets it.

    xvfb-run -a -s '-screen 0 2560x1600x24 -noreset' tests/app/scaled_window.py build/demo
    tests/app/scaled_window.py env WINEPREFIX=... wine build-windows/demo.exe   (on the test session's display)

Under X11 the screen's scale is Xft.dpi in the resource database (loaded
with xrdb); under Wine it is LogPixels in the registry (put back as it was
at the end). Either at 192 the window's client area must be 2048 x 1536 and
show, pixel for pixel, what an offscreen run at NME_PIXEL_RATIO=2 draws; a
drag of the H with the mouse in window pixels must end where an offscreen
replay of the same path in stage units (half as far) ends, pixel for pixel.
Closed as a window manager does, the demo ends with status 0 and its one log
line.
"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drag_and_close as base  # noqa: E402  the window helpers

RATIO = 2
WIDTH, HEIGHT = 1024 * RATIO, 768 * RATIO


def read_png(path):
    """An 8-bit RGB PNG (as the platform writes them) as rows of bytes."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                base.fail("%s: not 8-bit RGB" % path)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, previous = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            a = row[x - 3] if x >= 3 else 0
            b = previous[x]
            c = previous[x - 3] if x >= 3 else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        previous = row
    return width, height, rows


def window_rgb(display, window):
    """The client area as rows of RGB bytes, or None."""
    ptr = base.x11.XGetImage(display, window, 0, 0, WIDTH, HEIGHT, 0xFFFFFFFF, base.Z_PIXMAP)
    if not ptr:
        return None
    image = base.XImage.from_address(ptr)
    data = base.ctypes.string_at(image.data, image.bytes_per_line * image.height)
    rows = []
    for y in range(image.height):
        line = data[y * image.bytes_per_line:y * image.bytes_per_line + 4 * image.width]
        row = bytearray(3 * image.width)
        row[0::3], row[1::3], row[2::3] = line[2::4], line[1::4], line[0::4]  # B, G, R, x
        rows.append(bytes(row))
    return rows


def steady_rgb(display, window):
    first = window_rgb(display, window)
    time.sleep(0.3)
    second = window_rgb(display, window)
    return second if first and first == second else None


def compare(what, rows, png):
    width, height, expected = read_png(png)
    if (width, height) != (WIDTH, HEIGHT):
        base.fail("%s: the offscreen frame is %d x %d" % (what, width, height))
    for y in range(HEIGHT):
        if rows[y] != expected[y]:
            x = next(i for i in range(len(rows[y])) if rows[y][i] != expected[y][i]) // 3
            differing = sum(rows[k] != expected[k] for k in range(HEIGHT))
            base.fail("%s: the window differs from the offscreen run at ratio 2 from (%d, %d), %d rows"
                      % (what, x, y, differing))


def main():
    command = sys.argv[1:]
    if not command:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    wine = command[:command.index("wine") + 1] if "wine" in command else None
    work = tempfile.mkdtemp(prefix="morvel-scaled-")
    # Paths as the program takes them: Wine shows the Linux ones as drive Z:.
    named = (lambda p: "Z:" + p.replace("/", "\\")) if wine else (lambda p: p)

    def offscreen(env):
        run = subprocess.run(command, env=dict(os.environ, NME_OFFSCREEN="1", NME_PIXEL_RATIO=str(RATIO), **env),
                             capture_output=True)
        if run.returncode != 0:
            base.fail("the offscreen run ended with %d: %r" % (run.returncode, run.stdout + run.stderr))

    first = os.path.join(work, "first.png")
    offscreen({"NME_SNAPSHOT": named(first)})
    ink = base.solid_ink([[sum(row[3 * x:3 * x + 3]) < 3 * 128 for x in range(0, WIDTH)]
                          for row in read_png(first)[2]][0:HEIGHT], [RATIO * v for v in base.H_BOX])
    if not ink:
        base.fail("no ink of the H in the offscreen frame")
    stage = (ink[0] // RATIO, ink[1] // RATIO)  # a whole stage unit, so both runs press the same place
    target = (stage[0] + base.DRAG[0], stage[1] + base.DRAG[1])
    dragged = os.path.join(work, "dragged.png")
    script = os.path.join(work, "drag.txt")
    with open(script, "w") as f:
        f.write("down %d %d\nmove %d %d\nup %d %d\nsnapshot %s\n" % (stage + target + target + (named(dragged),)))
    offscreen({"NME_SCRIPT": named(script)})

    if wine:
        key = ["reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/f", "/d"]
        subprocess.run(wine + key + ["192"], check=True, capture_output=True)
    else:
        subprocess.run(["xrdb", "-nocpp", "-merge"], input=b"Xft.dpi: 192\n", check=True)
    display = base.x11.XOpenDisplay(None)
    if not display:
        base.fail("no X display")
    env = {k: v for k, v in os.environ.items() if k not in ("NME_PIXEL_RATIO", "NME_OFFSCREEN", "NME_SNAPSHOT")}
    demo = subprocess.Popen(command, stdout=subprocess.PIPE, env=env)
    try:
        window = base.wait_for("the window", base.find_window, 60)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", str(window)], capture_output=True, text=True)
        if "Geometry: %dx%d" % (WIDTH, HEIGHT) not in geometry.stdout:
            base.fail("the window is not %d x %d: %s" % (WIDTH, HEIGHT, geometry.stdout.strip()))
        compare("the first frame", base.wait_for("the first frame", lambda: steady_rgb(display, window), 30), first)

        press = (RATIO * stage[0], RATIO * stage[1])
        subprocess.run(["xdotool", "mousemove", "--window", str(window), "--sync", str(press[0]), str(press[1])],
                       check=True)
        time.sleep(0.5)
        subprocess.run(["xdotool", "mousedown", "1"], check=True)
        for step in range(1, 11):
            subprocess.run(["xdotool", "mousemove", "--window", str(window), "--sync",
                            str(press[0] + RATIO * base.DRAG[0] * step // 10),
                            str(press[1] + RATIO * base.DRAG[1] * step // 10)], check=True)
            time.sleep(0.05)
        time.sleep(0.5)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        _, _, expected = read_png(dragged)
        base.wait_for("the H where the replay put it", lambda: steady_rgb(display, window) == expected, 20)

        base.close_like_a_window_manager(display, window)
        out, _ = demo.communicate(timeout=30)
    finally:
        if demo.poll() is None:
            demo.kill()
            demo.wait()
        if wine:
            subprocess.run(wine + ["reg", "delete", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/f"],
                           capture_output=True)
    if demo.returncode != 0:
        base.fail("the demo ended with status %d" % demo.returncode)
    if out.decode().splitlines() != [base.LOG_LINE]:
        base.fail("unexpected output %r" % out)
    print("at Xft.dpi / LogPixels 192: a 2048 x 1536 window as drawn offscreen at ratio 2; the H dragged to %s"
          % (target,))


if __name__ == "__main__":
    os.environ.setdefault("WINEDEBUG", "-all")
    main()
