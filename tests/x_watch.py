"""Watches the X screen from one process, a few milliseconds a look, so that an X test waits for
what it is about to photograph instead of for a fixed time (an ImageMagick grab costs about a
second of CPU under load). The tests still judge the screenshot they take afterwards.

  x_watch.py pixel WINDOW X Y                 prints the pixel's colour (rrggbb)
  x_watch.py until WINDOW X Y COLOUR SECONDS  until the pixel is COLOUR
  x_watch.py until-not WINDOW X Y COLOUR SECONDS  until the pixel is no longer COLOUR
  x_watch.py colours W H N SECONDS            until a W x H box in the screen's middle holds
                                              more than N colours
Exits 1 when the time runs out."""
import sys
import time

from Xlib import X, display


def rgb(raw, i):
    # ZPixmap at depth 24 is BGRX.
    return "%02x%02x%02x" % (raw[i + 2], raw[i + 1], raw[i])


def main():
    d = display.Display()
    mode = sys.argv[1]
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
