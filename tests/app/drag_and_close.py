#!/usr/bin/python3
"""The demo in a real window, driven as a user would on an X server.

    xvfb-run -a -s '-screen 0 1280x1024x24' tests/app/drag_and_close.py wine build-windows/demo.exe
    xvfb-run -a ... tests/app/drag_and_close.py --desktop-entry packaging/desktop/APP.desktop build/demo

Runs the command given (the demo, here under Wine), waits for its window
"NME" to show the filled H, drags the H with xdotool's mouse to the empty
top right, checks in the window's pixels that it arrived there, and closes
the window the way a window manager does: a WM_DELETE_WINDOW client message
to the X window (xdotool windowclose would destroy it instead). The run must
then end with status 0, having printed the demo's one log line. With
--desktop-entry, the window's class (WM_CLASS) must also be the entry's
StartupWMClass, by which a desktop finds the windows of its menu entry.
"""
import ctypes
import ctypes.util
import os
import subprocess
import sys
import time

LOG_LINE = "Test.cpp:26: [width:, 464, height:, 116]"
# The filled H's left stem lies in this box of the 1024 x 768 frame, where no
# other glyph does; the drag moves it by (550, -200), into empty paper.
H_BOX = (205, 250, 240, 330)
DRAG = (550, -200)

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
Z_PIXMAP = 2
CLIENT_MESSAGE = 33


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def wait_for(what, check, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def find_window():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^NME$"], capture_output=True, text=True)
    ids = found.stdout.split()
    return int(ids[0]) if ids else None


def dark_map(display, window):
    """The window's 1024 x 768 client area as rows of booleans (dark or not)."""
    ptr = x11.XGetImage(display, window, 0, 0, 1024, 768, 0xFFFFFFFF, Z_PIXMAP)
    if not ptr:
        return None
    image = XImage.from_address(ptr)
    if image.bits_per_pixel != 32:
        fail("expected a 32-bit visual, got %d bits per pixel" % image.bits_per_pixel)
    data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
    rows = []
    for y in range(image.height):
        row = data[y * image.bytes_per_line:y * image.bytes_per_line + 4 * image.width]
        rows.append([row[4 * x] < 128 and row[4 * x + 1] < 128 and row[4 * x + 2] < 128 for x in range(image.width)])
    return rows


def solid_ink(rows, box):
    """A pixel whose 3 x 3 neighbourhood is dark, inside box, or None."""
    x0, y0, x1, y1 = box
    for y in range(y0, y1):
        for x in range(x0, x1):
            if all(rows[y + dy][x + dx] for dy in (-1, 0, 1) for dx in (-1, 0, 1)):
                return (x, y)
    return None


def steady_ink(display, window):
    """Solid ink of the H in two reads a moment apart: a window still being
    drawn (a slow build's first frames) can show it elsewhere for a while."""
    first = dark_map(display, window)
    time.sleep(0.3)
    second = dark_map(display, window)
    if not first or first != second:
        return None
    return solid_ink(second, H_BOX)


def close_like_a_window_manager(display, window):
    event = XClientMessageEvent()
    event.type = CLIENT_MESSAGE
    event.window = window
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.l[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.l[1] = 0  # CurrentTime
    if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
        fail("XSendEvent failed")
    x11.XFlush(display)


def startup_wm_class(entry):
    with open(entry, encoding="utf-8") as f:
        for line in f:
            if line.startswith("StartupWMClass="):
                return line.strip().split("=", 1)[1]
    fail(entry + " has no StartupWMClass")


def main():
    args = sys.argv[1:]
    entry = None
    if args[:1] == ["--desktop-entry"]:
        entry, args = args[1], args[2:]
    if not args:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    display = x11.XOpenDisplay(None)
    if not display:
        fail("no X display")
    demo = subprocess.Popen(args, stdout=subprocess.PIPE)
    try:
        window = wait_for("the window", find_window, 60)
        if entry:
            wm_class = startup_wm_class(entry)
            found = subprocess.run(["xdotool", "search", "--class", "^%s$" % wm_class], capture_output=True, text=True)
            if str(window) not in found.stdout.split():
                fail("the window's class is not %s, the desktop entry's StartupWMClass" % wm_class)
        ink = wait_for("the filled H, drawn and still", lambda: steady_ink(display, window), 30)
        target = (ink[0] + DRAG[0], ink[1] + DRAG[1])
        subprocess.run(["xdotool", "mousemove", "--window", str(window), "--sync", str(ink[0]), str(ink[1])],
                       check=True)
        time.sleep(0.5)  # the program sees the pointer arrive before the press
        subprocess.run(["xdotool", "mousedown", "1"], check=True)
        for step in range(1, 11):  # a drag, not a jump, at a pace a slow (sanitized) build keeps up with
            subprocess.run(["xdotool", "mousemove", "--window", str(window), "--sync",
                            str(ink[0] + DRAG[0] * step // 10), str(ink[1] + DRAG[1] * step // 10)], check=True)
            time.sleep(0.05)
        time.sleep(0.5)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)

        def moved():
            rows = dark_map(display, window)
            return rows and rows[target[1]][target[0]] and not rows[ink[1]][ink[0]]
        wait_for("the H at its new place", moved, 20)

        close_like_a_window_manager(display, window)
        out, _ = demo.communicate(timeout=30)
    finally:
        if demo.poll() is None:
            demo.kill()
            demo.wait()
    if demo.returncode != 0:
        fail("the demo ended with status %d" % demo.returncode)
    lines = out.decode().splitlines()
    if lines != [LOG_LINE]:
        fail("unexpected output %r" % out)
    print("dragged the H from %s to %s; closed with status 0" % (ink, target))


if __name__ == "__main__":
    os.environ.setdefault("WINEDEBUG", "-all")
    main()
