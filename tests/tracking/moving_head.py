#!/usr/bin/python3
"""A forward model of moving heads, independent of the engine's code.

A head hangs at a known place; its pan turns about the vertical axis from a reference
direction, its tilt is the angle below the horizontal. DMX = trunc(angle * scale) + offset at
the head's bit depth. Writes JSON cases: calibration points taken with one DMX step of noise,
and held-out points with the DMX values that truly aim at them.

Usage: moving_head.py OUT.json [seed]
"""
import json
import sys

import numpy as np


def heading(v):
    """The horizontal angle of v, counterclockwise from +y (x = -sin, y = cos)."""
    return np.arctan2(-v[0], v[1])


def dmx_of(head, target):
    d = np.asarray(target, dtype=float) - head["position"]
    alpha = heading(d) - head["reference"]
    alpha = (alpha + np.pi) % (2 * np.pi) - np.pi
    beta = np.arcsin(np.clip(-d[2] / np.linalg.norm(d), -1.0, 1.0))
    top = 2 ** head["bits"] - 1
    pan = int(np.trunc(alpha * head["pan_scale"])) + head["pan_offset"]
    tilt = int(np.trunc(beta * head["tilt_scale"])) + head["tilt_offset"]
    assert 0 <= pan <= top and 0 <= tilt <= top, (pan, tilt)
    return pan, tilt


def floor_point(rng, head, spread):
    """A tracker on the stage, within 80 degrees of the head's reference either way: the fit
    unwraps angles around the first point, so points must span less than a half turn."""
    while True:
        p = np.array([rng.uniform(-spread, spread), rng.uniform(-spread, spread), rng.uniform(0.0, 1800.0)])
        d = p - head["position"]
        if np.hypot(d[0], d[1]) < 800:
            continue
        alpha = (heading(d) - head["reference"] + np.pi) % (2 * np.pi) - np.pi
        if abs(alpha) < np.radians(80):
            return p


def make_head(rng, bits, position, reference_deg, flip_tilt):
    top = 2 ** bits - 1
    pan_scale = top / np.radians(540)
    tilt_scale = top / np.radians(270)
    head = {
        "bits": bits,
        "position": np.asarray(position, dtype=float),
        "reference": np.radians(reference_deg),
        "pan_scale": pan_scale,
        "pan_offset": top // 2 + int(rng.integers(-top // 20, top // 20)),
        "tilt_scale": -tilt_scale if flip_tilt else tilt_scale,
        "tilt_offset": int(top * 0.9) if flip_tilt else int(top * 0.1),
    }
    return head


def main():
    out = sys.argv[1]
    rng = np.random.default_rng(int(sys.argv[2]) if len(sys.argv) > 2 else 7)
    cases = []
    layouts = [
        ([1200.0, -3000.0, 6500.0], 20.0, False),
        ([-4000.0, 2500.0, 7200.0], -110.0, True),
        ([3000.0, 4000.0, 5200.0], 170.0, False),
    ]
    for bits in (8, 16):
        for count in (6, 9, 12):
            for position, reference, flip in layouts:
                head = make_head(rng, bits, position, reference, flip)
                points = []
                while len(points) < count:
                    p = floor_point(rng, head, 5000.0)
                    if any(np.linalg.norm(p - np.array(q[2:])) < 300 for q in points):
                        continue
                    pan, tilt = dmx_of(head, p)
                    top = 2 ** bits - 1
                    # One DMX step of noise, as an operator's hand leaves it.
                    pan = int(np.clip(pan + rng.integers(-1, 2), 0, top))
                    tilt = int(np.clip(tilt + rng.integers(-1, 2), 0, top))
                    points.append([pan, tilt, float(p[0]), float(p[1]), float(p[2])])
                held = []
                for _ in range(8):
                    p = floor_point(rng, head, 4000.0)
                    pan, tilt = dmx_of(head, p)
                    held.append([float(p[0]), float(p[1]), float(p[2]), pan, tilt])
                cases.append({
                    "bits": bits,
                    "position": head["position"].tolist(),
                    "points": points,
                    "held_out": held,
                })
    with open(out, "w") as f:
        json.dump({"cases": cases}, f)


if __name__ == "__main__":
    main()
