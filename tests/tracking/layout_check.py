#!/usr/bin/python3
"""Classical scaling with numpy's eigh, as an independent check of the anchor layout fit.

Reads JSON {"origin": [n], "pairs": [[n x n]]} from argv[1] and prints the pairwise distances
(origin first, then the anchors) of the 3-D classical-scaling layout as JSON.
"""
import json
import sys

import numpy as np

spec = json.load(open(sys.argv[1]))
o = np.array(spec["origin"], dtype=float)
p = np.array(spec["pairs"], dtype=float)
n = len(o)
d = np.zeros((n + 1, n + 1))
d[0, 1:] = d[1:, 0] = o
d[1:, 1:] = p
np.fill_diagonal(d, 0.0)
s = d ** 2
j = np.eye(n + 1) - np.ones((n + 1, n + 1)) / (n + 1)
b = -0.5 * j @ s @ j
values, vectors = np.linalg.eigh(b)
top = np.argsort(values)[::-1][:3]
x = vectors[:, top] * np.sqrt(np.maximum(values[top], 0.0))
out = np.linalg.norm(x[:, None, :] - x[None, :, :], axis=2)
print(json.dumps(out.tolist()))
