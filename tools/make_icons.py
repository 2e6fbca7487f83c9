#!/usr/bin/python3
"""Draws the program's own icon (16, 32, 48, 64, 256 px) and the Brackenfold mark (121 x 96)
into assets/icons/. Run again after changing the drawing; the PNGs are kept in the tree."""
import os
from PIL import Image, ImageDraw

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "icons")


def icon(size):
    big = 1024  # drawn large, then scaled down for smooth edges
    im = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle((24, 24, big - 24, big - 24), radius=220, fill=(18, 24, 40, 255),
                        outline=(58, 176, 255, 255), width=36)
    # A cue taken: an amber arrow into a bar.
    d.polygon([(300, 250), (700, 512), (300, 774)], fill=(255, 176, 58, 255))
    d.rounded_rectangle((730, 250, 810, 774), radius=30, fill=(61, 214, 140, 255))
    return im.resize((size, size), Image.LANCZOS)


def mark():
    w, h = 121 * 8, 96 * 8
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    # Three bracken fronds over a fold line.
    for i, colour in enumerate([(61, 214, 140, 255), (79, 141, 247, 255), (255, 176, 58, 255)]):
        x = 200 + i * 260
        d.polygon([(x, 620), (x + 90, 120), (x + 180, 620)], fill=colour)
    d.rectangle((80, 640, w - 80, 700), fill=(244, 246, 251, 255))
    return im.resize((121, 96), Image.LANCZOS)


os.makedirs(OUT, exist_ok=True)
for s in (16, 32, 48, 64, 256):
    icon(s).save(os.path.join(OUT, f"icon-{s}.png"))
mark().save(os.path.join(OUT, "brackenfold-mark.png"))
