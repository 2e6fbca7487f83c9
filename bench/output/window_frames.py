#!/usr/bin/python3
# window_frames.py NAME|ID SECONDS: counts the pictures an X window receives, once per second, from
# the X server's damage reports (a presented picture reaches the window as one or more images
# from its top row down; each one starting at the top row counts). Prints each second's count and
# the mean. Needs python3-xlib (Debian's python3, hence the path above) and DISPLAY.
import sys
import time

from Xlib import X, display
from Xlib.ext import damage


def find(win, name):
    try:
        if win.get_wm_name() == name:
            return win
        for child in win.query_tree().children:
            found = find(child, name)
            if found:
                return found
    except Exception:
        pass
    return None


def main():
    name, seconds = sys.argv[1], float(sys.argv[2])
    d = display.Display()
    if not d.has_extension("DAMAGE"):
        sys.exit("window_frames: the X server has no DAMAGE extension")
    d.damage_query_version()
    deadline = time.time() + 30
    win = d.create_resource_object("window", int(name)) if name.isdigit() else None
    while win is None and time.time() < deadline:
        win = find(d.screen().root, name)
        if win is None:
            time.sleep(0.2)
    if win is None:
        sys.exit("window_frames: no window named " + repr(name))
    win.damage_create(damage.DamageReportRawRectangles)
    d.flush()
    counts = []
    start = time.time()
    second_end = start + 1
    count = 0
    while time.time() < start + seconds:
        while d.pending_events():
            e = d.next_event()
            if e.type == d.extension_event.DamageNotify and e.area.y == 0:
                count += 1
        now = time.time()
        if now >= second_end:
            counts.append(count)
            print(f"{len(counts):3d} s: {count} pictures", flush=True)
            count = 0
            second_end += 1
        time.sleep(0.002)
    if counts:
        print(f"window_frames: {sum(counts) / len(counts):.1f} pictures/s over {len(counts)} s "
              f"(least {min(counts)}, most {max(counts)})", flush=True)


if __name__ == "__main__":
    main()
