#!/usr/bin/python3
"""Configuration fingerprints worked out apart from the program, from the rule alone.

Reads a JSON file holding {"configs": [...]} (each config with the push configuration's field
names; floats as the exact doubles the program widens its floats to) and prints one
fingerprint per line: FNV-1a 64 over the %-formatted texts, each followed by a 0xFF byte.
Standard library only.
"""
import json
import sys

BASIS = 0xCBF29CE484222325
PRIME = 0x100000001B3
MASK = (1 << 64) - 1


def step(h, data):
    for b in data:
        h = ((h ^ b) * PRIME) & MASK
    return ((h ^ 0xFF) * PRIME) & MASK


def piece(fmt, *args):
    # Each formatted piece was made in a 256-byte buffer: at most 255 bytes.
    return (fmt % args).encode("ascii")[:255]


def fingerprint(c):
    h = BASIS
    h = step(h, c["name"].encode("utf-8"))
    h = step(h, c["show"].encode("utf-8"))
    h = step(h, piece("%d/%d dc%d", c["control_universe"], c["control_address"], c["default_canvas"]))
    for s in c["canvases"]:
        h = step(h, piece("c%d:%d/%d:%d:%d/%d:%dx%d@%.3f,%.3f,%.3f,%.3f",
                          s["index"], s["universe"], s["address"], 1 if s["pt_enabled"] else 0,
                          s["pt_universe"], s["pt_address"], s["matrix_w"], s["matrix_h"],
                          s["pt_x"], s["pt_y"], s["pt_w"], s["pt_h"]))
    if c["has_pixel_block"]:
        head = piece("px:%d/%d:%dx%d:%d:", c["start_universe"], c["start_address"], c["cols"], c["rows"],
                     1 if c["serpentine"] else 0)
        tail = (c["protocol"] + ":" + c["color_order"] + ":" + c["pt_target"]).encode("utf-8")
        h = step(h, head + tail)
        t = c["transform"]
        h = step(h, piece("L%d:%d:%d:%d:%d:%.4f T%.4f,%.4f,%.4f,%.4f,%.4f,%.4f",
                          c["layout_kind"], c["layout_cols"], c["layout_rows"], 1 if c["layout_serpentine"] else 0,
                          c["layout_count"], c["layout_spacing"], t["x"], t["y"], t["z"], t["scale_x"],
                          t["scale_y"], t["rotation_deg"]))
        for p in c["layout_points"]:
            h = step(h, piece("p%.4f,%.4f", p[0], p[1]))
        for o in c["overrides"]:
            h = step(h, piece("o%d:%.4f,%.4f,%.4f", o["index"], o["x"], o["y"], o["z"]))
    else:
        h = step(h, b"px:none")
    return "%016x" % h


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        configs = json.load(f)["configs"]
    for c in configs:
        print(fingerprint(c))


if __name__ == "__main__":
    main()
