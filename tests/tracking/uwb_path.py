#!/usr/bin/python3
"""Ranges from 8 anchors to a tracker walking a known 3D path, for the position solver's test.

Writes JSON to the path given: the anchors, every range report (time, anchor, distance in mm;
30 mm noise, some multipath jumps, some dropouts, an anchor silent for a while, and "no range"
values), the true path at 44 Hz, and a set of raw problems each solved by scipy's
least_squares from the same start point the solver uses.
"""
import json
import sys

import numpy as np
from scipy.optimize import least_squares

rng = np.random.default_rng(20261217)
anchors = np.array([
    [0, 0, 3000], [8000, 0, 3500], [0, 6000, 2600], [8000, 6000, 4000],
    [4000, -500, 4400], [-500, 3000, 3200], [8500, 3000, 2800], [4000, 6500, 3800],
], dtype=float)
duration, rate, cycle = 12.0, 44.0, 0.1


def truth(t):
    # A 2 m circle at about 1 m/s around mid stage, the height breathing between 1.0 and 1.4 m.
    a = t * 0.5
    return np.array([4000 + 2000 * np.cos(a), 3000 + 2000 * np.sin(a), 1200 + 200 * np.sin(t * 0.7)])


reports = []
for k in range(int(duration / cycle)):
    for i in range(len(anchors)):
        t = k * cycle + i * 0.012 + 0.001
        if 5.0 <= t < 6.0 and i == 3:
            continue  # one anchor silent for a second
        if rng.random() < 0.05:
            continue  # dropout
        d = float(np.linalg.norm(truth(t) - anchors[i]) + rng.normal(0.0, 30.0))
        if rng.random() < 0.02:
            d += float(rng.uniform(1500.0, 3000.0))  # multipath jump
        if rng.random() < 0.01:
            d = 655350.0
        reports.append({"t": t, "anchor": i, "mm": d})

path = [{"t": k / rate, "p": truth(k / rate).tolist()} for k in range(int(duration * rate))]


def residuals(p, a, d):
    return np.linalg.norm(a - p, axis=1) - d


problems = []
for k in range(60):
    t = 0.2 * k
    p = truth(t)
    d = np.linalg.norm(anchors - p, axis=1) + rng.normal(0.0, 30.0, len(anchors))
    start = np.array([anchors[:, 0].mean(), anchors[:, 1].mean(), anchors[:, 2].min() / 2])
    fit = least_squares(residuals, start, args=(anchors, d), method="lm", xtol=1e-12, ftol=1e-12, gtol=1e-12)
    problems.append({"d": d.tolist(), "scipy": fit.x.tolist(), "truth": p.tolist()})

with open(sys.argv[1], "w") as f:
    json.dump({"anchors": anchors.tolist(), "reports": reports, "path": path, "problems": problems}, f)
