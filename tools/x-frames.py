#!/usr/bin/python3
"""x-frames.py WINDOW COUNT [SECONDS]: waits until the X window WINDOW has been drawn COUNT more
times (up to SECONDS, default 120), so an X test can wait for the program to have taken in an
input and drawn its result instead of sleeping a fixed time that a busy machine may overrun.
A frame is a burst of damage: the rectangles of one present arrive together, frames come apart.
A window wholly covered by another draws no damage: raise it first. X_FRAMES_LOG=FILE appends
how long each wait took.
"""
import os
import select
import signal
import sys
import time

from Xlib import display
from Xlib.ext import damage

GAP = 0.004  # seconds of quiet that end one frame's burst of damage


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    window_id, count = int(sys.argv[1], 0), int(sys.argv[2])
    limit = float(sys.argv[3]) if len(sys.argv) > 3 else 120.0
    # A server that stops answering must not hold the test past its limit either.
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("x-frames: the X server did not answer in %g s" % limit))
    signal.alarm(int(limit) + 5)
    started = time.monotonic()
    d = display.Display()
    if not d.has_extension("DAMAGE"):
        sys.exit("x-frames: the X server has no DAMAGE extension")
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
            sys.exit("x-frames: window %s drew %d of %d frames in %g s" % (sys.argv[1], frames, count, limit))
        while d.pending_events():
            if d.next_event().type == d.extension_event.DamageNotify:
                last = time.monotonic()
        wait = GAP if last is not None else min(0.25, end - now)
        select.select([d.fileno()], [], [], max(wait, 0.0))


if __name__ == "__main__":
    sys.exit(main())
