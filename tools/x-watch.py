#!/usr/bin/python3
"""The X tests' one helper for looking at the screen: each waits for what it is about to
photograph or check instead of sleeping a fixed time that a busy machine may overrun (an
ImageMagick grab costs about a second of CPU under load). The tests still judge the screenshot
they take afterwards.

  x-watch.py pixel WINDOW X Y                 prints the pixel's colour (rrggbb)
  x-watch.py until WINDOW X Y COLOUR SECONDS  until the pixel is COLOUR
  x-watch.py until-not WINDOW X Y COLOUR SECONDS  until the pixel is no longer COLOUR
  x-watch.py colours W H N SECONDS            until a W x H box in the screen's middle holds
                                              more than N colours
  x-watch.py frames WINDOW COUNT [SECONDS]    until WINDOW has been drawn COUNT more times
                                              (default 120 s)
Exits 1 when the time runs out.

A frame is a burst of X damage: the rectangles of one present arrive together, frames come
apart. A window wholly covered by another draws no damage: raise it first. X_FRAMES_LOG=FILE
appends how long each frames wait took.
"""
import os
import select
import signal
import sys
import time

from Xlib import X, display
from Xlib.ext import damage

GAP = 0.004  # seconds of quiet that end one frame's burst of damage


def frames(args):
    """Waits until the window has been drawn COUNT more times."""
    if len(args) < 2:
        sys.exit(__doc__)
    window_id, count = int(args[0], 0), int(args[1])
    limit = float(args[2]) if len(args) > 2 else 120.0
    # A server that stops answering must not hold the test past its limit either.
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("x-watch frames: the X server did not answer in %g s" % limit))
    signal.alarm(int(limit) + 5)
    started = time.monotonic()
    d = display.Display()
    if not d.has_extension("DAMAGE"):
        sys.exit("x-watch frames: the X server has no DAMAGE extension")
    d.damage_query_version()
    window = d.create_resource_object("window", window_id)
    window.damage_create(damage.DamageReportRawRectangles)
    d.sync()
    # The server reports the whole window once when the damage is made: that is no frame.
    while d.pending_events():
        d.next_event()
    end = time.monotonic() + limit
    frames, last = 0, None
    while True:
        now = time.monotonic()
        if last is not None and now - last >= GAP:
            frames, last = frames + 1, None
            if frames >= count:
                if os.environ.get("X_FRAMES_LOG"):
                    with open(os.environ["X_FRAMES_LOG"], "a") as log:
                        log.write("%d frames in %.2f s\n" % (count, time.monotonic() - started))
                return 0
        if now >= end:
            sys.exit("x-watch frames: window %s drew %d of %d frames in %g s" % (args[0], frames, count, limit))
        while d.pending_events():
            if d.next_event().type == d.extension_event.DamageNotify:
                last = time.monotonic()
        wait = GAP if last is not None else min(0.25, end - now)
        select.select([d.fileno()], [], [], max(wait, 0.0))


def rgb(raw, i):
    # ZPixmap at depth 24 is BGRX.
    return "%02x%02x%02x" % (raw[i + 2], raw[i + 1], raw[i])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    mode = sys.argv[1]
    if mode == "frames":
        return frames(sys.argv[2:])
    d = display.Display()
    if mode == "colours":
        w, h, need, seconds = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
        target = d.screen().root
        geometry = target.get_geometry()
        x, y = (geometry.width - w) // 2, (geometry.height - h) // 2
    else:
        target = d.create_resource_object("window", int(sys.argv[2], 0))
        x, y, w, h = int(sys.argv[3]), int(sys.argv[4]), 1, 1
        seconds = float(sys.argv[6]) if mode != "pixel" else 0.0
    end = time.monotonic() + seconds
    while True:
        raw = target.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data
        if mode == "pixel":
            print(rgb(raw, 0))
            return 0
        if mode == "colours":
            done = len({bytes(raw[i:i + 3]) for i in range(0, len(raw), 4)}) > need
        elif mode == "until":
            done = rgb(raw, 0) == sys.argv[5]
        else:
            done = rgb(raw, 0) != sys.argv[5]
        if done:
            return 0
        if time.monotonic() > end:
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
