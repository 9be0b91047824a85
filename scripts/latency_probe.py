#!/usr/bin/env python3
"""Input latency of the real kovanleth window, measured from outside.

Starts the monitor binary on $DISPLAY, then sends input through the XTest
extension at random moments (so they fall anywhere in the one-second sampling
cycle and anywhere in or between frames) and times how long each takes to be
answered on the screen:
  click   "Stop" and "Refresh" in turn, pressed and released after a random
          hold (a few milliseconds, as a scripted click sends it, up to
          120 ms): from the release until the action shows (Stop's summary
          on stdout, Refresh's "watching live..." status line) and the
          button is painted released again;
  key     a digit or BackSpace typed into the focused "Top:" entry: until
          the entry's pixels change;
  motion  a burst of 1 to 6 pointer motions over the graph, a few
          milliseconds apart: from the last one until the crosshair stands
          at its position.
Prints the seed, then per kind the count, median, 90th percentile and
slowest latency in milliseconds, and how many answers took 100 ms or more.

  latency_probe.py BINARY [--clicks N] [--keys N] [--motions N] [--seed S] [--theme NAME]

Talks to libX11 and libXtst through ctypes, so it needs no development
headers; the monitor's own stdout is read through a pipe.
"""

import argparse
import ctypes
import ctypes.util
import fcntl
import os
import random
import statistics
import subprocess
import sys
import time

WINDOW_TITLE = b"kovanleth - util_tarsil"

# Window coordinates of the controls (fixed layout of the monitor window).
REFRESH = (270, 545, 100, 34)
STOP = (380, 545, 80, 34)
STATUS = (20, 40, 920, 26)
ENTRY = (70, 545, 60, 34)
GRAPH_COLUMN_ROWS = (130, 250)   # crosshair rows checked, below the legend and tooltip
GRAPH_X_RANGE = (220, 820)       # inside the plot whatever the margins for the scales
GRAPH_Y_RANGE = (140, 240)
TIMEOUT = 3.0                    # seconds before an answer counts as lost

AllPlanes = ctypes.c_ulong(0xFFFFFFFF)
ZPixmap = 2


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
    ]


def load(name, soname):
    path = ctypes.util.find_library(name) or soname
    return ctypes.CDLL(path)


x11 = load("X11", "libX11.so.6")
xtst = load("Xtst", "libXtst.so.6")

x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_ulong)]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 4


class Probe:
    def __init__(self, display, window, monitor):
        self.d = display
        self.window = window
        self.monitor = monitor
        self.out = b""
        root = x11.XDefaultRootWindow(display)
        rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        x11.XTranslateCoordinates(display, window, root, 0, 0, ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(child))
        self.origin = (rx.value, ry.value)

    def pixels(self, x, y, w, h):
        image = x11.XGetImage(self.d, self.window, x, y, w, h, AllPlanes, ZPixmap)
        if not image:
            return b""
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
        x11.XDestroyImage(image)
        return data

    def move(self, x, y):
        xtst.XTestFakeMotionEvent(self.d, -1, self.origin[0] + x, self.origin[1] + y, 0)
        x11.XFlush(self.d)

    def button(self, down):
        xtst.XTestFakeButtonEvent(self.d, 1, 1 if down else 0, 0)
        x11.XFlush(self.d)

    def key(self, keysym):
        code = x11.XKeysymToKeycode(self.d, keysym)
        xtst.XTestFakeKeyEvent(self.d, code, 1, 0)
        xtst.XTestFakeKeyEvent(self.d, code, 0, 0)
        x11.XFlush(self.d)

    def read_output(self):
        try:
            chunk = os.read(self.monitor.stdout.fileno(), 65536)
            if chunk:
                self.out += chunk
        except BlockingIOError:
            pass

    def settle(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.read_output()
            time.sleep(0.005)


def find_window(display, timeout):
    root = x11.XDefaultRootWindow(display)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        parent, rootret = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if x11.XQueryTree(display, root, ctypes.byref(rootret), ctypes.byref(parent), ctypes.byref(children),
                          ctypes.byref(count)):
            found = 0
            for i in range(count.value):
                name = ctypes.c_char_p()
                if x11.XFetchName(display, children[i], ctypes.byref(name)) and name.value:
                    if name.value == WINDOW_TITLE:
                        found = children[i]
                    x11.XFree(name)
            if children:
                x11.XFree(children)
            if found:
                return found
        time.sleep(0.05)
    return 0


def busy_wait(seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pass


def click_hold(rng):
    # Short holds put the release inside the frame that answers the press;
    # longer ones are a person's click.
    return rng.uniform(0.0, 0.015) if rng.random() < 0.4 else rng.uniform(0.015, 0.12)


def measure_clicks(p, rng, n):
    def centre(b):
        return (b[0] + b[2] // 2, b[1] + b[3] // 2)

    def inner(b):
        return (b[0] + 4, b[1] + 4, b[2] - 8, b[3] - 8)

    def click(b, hold):
        p.move(*centre(b))
        p.settle(0.05)
        p.button(True)
        busy_wait(hold)
        p.button(False)

    # Calibration: each button is clicked once (which also focuses it) and its
    # released look, and the status line of a fresh start, are the references.
    click(STOP, 0.05)
    p.settle(0.4)
    stop_look = p.pixels(*inner(STOP))
    click(REFRESH, 0.05)
    p.settle(0.3)
    refresh_look = p.pixels(*inner(REFRESH))
    watching_line = p.pixels(*STATUS)
    watching = True
    results, lost = [], 0
    for _ in range(n):
        b = STOP if watching else REFRESH
        p.move(b[0] + rng.randint(12, b[2] - 12), b[1] + rng.randint(8, b[3] - 8))
        p.settle(rng.uniform(0.05, 1.5))  # a random moment of the sampling cycle
        stops = p.out.count(b"kovanleth: stopped after")
        p.button(True)
        busy_wait(click_hold(rng))
        start = time.monotonic()
        p.button(False)
        answered = None
        while time.monotonic() - start < TIMEOUT:
            p.read_output()
            if watching:
                done = p.out.count(b"kovanleth: stopped after") > stops and p.pixels(*inner(STOP)) == stop_look
            else:
                done = p.pixels(*STATUS) == watching_line and p.pixels(*inner(REFRESH)) == refresh_look
            if done:
                answered = time.monotonic() - start
                break
        if answered is None:
            lost += 1
        else:
            results.append(answered)
        watching = not watching
    return results, lost


def measure_keys(p, rng, n):
    x, y, w, h = ENTRY
    region = (x + 2, y + 2, w - 4, h - 4)
    p.move(x + w // 2, y + h // 2)
    p.button(True)
    p.settle(0.02)
    p.button(False)
    p.settle(0.3)
    XK_BackSpace, XK_1 = 0xFF08, 0x31
    results, lost = [], 0
    for i in range(n):
        p.settle(rng.uniform(0.05, 1.0))
        before = p.pixels(*region)
        start = time.monotonic()
        p.key(XK_1 if i % 2 == 0 else XK_BackSpace)
        answered = None
        while time.monotonic() - start < TIMEOUT:
            if p.pixels(*region) != before:
                answered = time.monotonic() - start
                break
        if answered is None:
            lost += 1
        else:
            results.append(answered)
    return results, lost


def column_differs(a, b, bytes_per_pixel=4, threshold=20):
    changed = 0
    for i in range(0, min(len(a), len(b)), bytes_per_pixel):
        if a[i:i + 3] != b[i:i + 3]:
            changed += 1
    return changed >= threshold


def measure_motions(p, rng, n):
    top, bottom = GRAPH_COLUMN_ROWS
    results, lost = [], 0
    last_x = (GRAPH_X_RANGE[0] + GRAPH_X_RANGE[1]) // 2
    p.move(last_x, GRAPH_Y_RANGE[0])
    p.settle(0.3)
    for _ in range(n):
        p.settle(rng.uniform(0.05, 1.0))
        # Burst positions keep well apart in x, so only the last one's crosshair
        # stands in the column checked.
        xs = []
        while len(xs) < rng.randint(1, 6):
            cand = rng.randint(*GRAPH_X_RANGE)
            if all(abs(cand - o) > 30 for o in xs + [last_x]):
                xs.append(cand)
        final = xs[-1]
        before = p.pixels(final, top, 1, bottom - top)
        for i, cx in enumerate(xs):
            if i:
                time.sleep(rng.uniform(0.0, 0.005))
            start = time.monotonic()
            p.move(cx, rng.randint(*GRAPH_Y_RANGE))
        answered = None
        while time.monotonic() - start < TIMEOUT:
            if column_differs(p.pixels(final, top, 1, bottom - top), before):
                answered = time.monotonic() - start
                break
        last_x = final
        if answered is None:
            lost += 1
            print(f"motion: no crosshair seen at x {final} after a burst to {xs}", file=sys.stderr)
        else:
            results.append(answered)
    return results, lost


def report(kind, results, lost):
    if not results:
        print(f"{kind:7} none answered ({lost} lost)")
        return
    ms = sorted(r * 1000.0 for r in results)
    p90 = ms[min(len(ms) - 1, int(round(0.9 * (len(ms) - 1))))]
    slow = sum(1 for v in ms if v >= 100.0)
    print(f"{kind:7} {len(ms):4d} answered, {lost} lost;  median {statistics.median(ms):7.2f} ms"
          f"  p90 {p90:7.2f} ms  slowest {ms[-1]:7.2f} ms  ({slow} took 100 ms or more)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--clicks", type=int, default=40)
    ap.add_argument("--keys", type=int, default=40)
    ap.add_argument("--motions", type=int, default=40)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--theme", default=None, help="run the monitor with --theme NAME")
    args = ap.parse_args()
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 31)
    rng = random.Random(seed)
    print(f"seed {seed}  binary {args.binary}" + (f"  theme {args.theme}" if args.theme else ""))

    display = x11.XOpenDisplay(None)
    if not display:
        print("latency_probe: cannot open display", file=sys.stderr)
        return 1
    ints = [ctypes.c_int() for _ in range(4)]
    if not xtst.XTestQueryExtension(display, *[ctypes.byref(i) for i in ints]):
        print("latency_probe: the X server has no XTest extension", file=sys.stderr)
        return 1

    env = {k: v for k, v in os.environ.items() if not k.startswith("ORVANTIS_")}
    command = [args.binary] + (["--theme", args.theme] if args.theme else [])
    monitor = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    flags = fcntl.fcntl(monitor.stdout.fileno(), fcntl.F_GETFL)
    fcntl.fcntl(monitor.stdout.fileno(), fcntl.F_SETFL, flags | os.O_NONBLOCK)
    try:
        window = find_window(display, 10.0)
        if not window:
            print("latency_probe: the monitor window did not appear", file=sys.stderr)
            return 1
        p = Probe(display, window, monitor)
        p.settle(1.5)  # mapped, first frame painted, first samples taken
        report("click", *measure_clicks(p, rng, args.clicks))
        report("key", *measure_keys(p, rng, args.keys))
        report("motion", *measure_motions(p, rng, args.motions))
    finally:
        monitor.kill()
        monitor.wait()
        x11.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
