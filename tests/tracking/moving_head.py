#!/usr/bin/python3
"""A forward model of moving heads, independent of the engine's code.

A head hangs at a known place; its pan turns about the vertical axis from a reference
direction, its tilt is the angle below the horizontal. DMX = trunc(angle * scale) + offset at
the head's bit depth (the engine's own aiming convention, so the true head aims exactly).
Writes JSON cases: calibration points spread over the stage in front of the head, as an
operator spreads them, each taken with one DMX step of noise on pan and tilt; and held-out
points inside the region those points span, with the DMX values that truly aim at them.

Usage: moving_head.py OUT.json [seed] [--counts 6,9,12] [--noise 1]
  --counts  the numbers of calibration points of the cases (default 6, 9 and 12)
  --noise   the DMX steps of noise on each point's pan and tilt, up to either side (default 1)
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


def spread_points(rng, head, count):
    """Trackers spread over the stage: from 60 candidates, each next point is the one farthest
    (on the floor) from those already taken."""
    pool = [floor_point(rng, head, 5000.0) for _ in range(60)]
    chosen = [pool.pop(int(rng.integers(len(pool))))]
    while len(chosen) < count:
        gaps = [min(np.hypot(*(p - q)[:2]) for q in chosen) for p in pool]
        chosen.append(pool.pop(int(np.argmax(gaps))))
    return chosen


def inside_point(rng, head, chosen):
    """A point inside the calibrated region: a random mix of three calibration points, not
    within 800 mm of straight below the head (where none were taken)."""
    while True:
        pick = rng.choice(len(chosen), 3, replace=False)
        w = rng.dirichlet([1.0, 1.0, 1.0])
        p = sum(w[i] * chosen[pick[i]] for i in range(3))
        if np.hypot(*(p - head["position"])[:2]) >= 800:
            return p


def main():
    args = sys.argv[1:]
    counts, noise = (6, 9, 12), 1
    for flag in ("--counts", "--noise"):
        if flag in args:
            i = args.index(flag)
            value = args[i + 1]
            del args[i:i + 2]
            if flag == "--counts":
                counts = tuple(int(c) for c in value.split(","))
            else:
                noise = int(value)
    out = args[0]
    rng = np.random.default_rng(int(args[1]) if len(args) > 1 else 7)
    cases = []
    layouts = [
        ([1200.0, -3000.0, 6500.0], 20.0, False),
        ([-4000.0, 2500.0, 7200.0], -110.0, True),
        ([3000.0, 4000.0, 5200.0], 170.0, False),
    ]
    for bits in (8, 16):
        top = 2 ** bits - 1
        for count in counts:
            for position, reference, flip in layouts:
                head = make_head(rng, bits, position, reference, flip)
                chosen = spread_points(rng, head, count)
                points = []
                for p in chosen:
                    pan, tilt = dmx_of(head, p)
                    # One DMX step of noise, as an operator's hand leaves it (none with
                    # --noise 0: the draws of the rest stay the same).
                    pan = int(np.clip(pan + noise * rng.integers(-1, 2), 0, top))
                    tilt = int(np.clip(tilt + noise * rng.integers(-1, 2), 0, top))
                    points.append([pan, tilt, float(p[0]), float(p[1]), float(p[2])])
                held = []
                for _ in range(8):
                    p = inside_point(rng, head, chosen)
                    pan, tilt = dmx_of(head, p)
                    held.append([float(p[0]), float(p[1]), float(p[2]), pan, tilt])
                cases.append({
                    "bits": bits,
                    "position": head["position"].tolist(),
                    "pan_scale": head["pan_scale"],
                    "tilt_scale": head["tilt_scale"],
                    "points": points,
                    "held_out": held,
                })
    with open(out, "w") as f:
        json.dump({"cases": cases}, f)


if __name__ == "__main__":
    main()
