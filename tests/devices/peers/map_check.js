// Decodes the set_map messages of each case in the file given (written by the pixel map test),
// recomputes every point from the case's layout and placement with Math.fround, and prints one
// line per case: "ok <name> <points> <chunks>" or "bad <name> <why>".
'use strict';
const fs = require('fs');

const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const f = Math.fround;

function layoutPoints(c) {
  const pts = [];
  if (c.kind === 0) {
    const n = Math.min(c.cols * c.rows, 65535);
    for (let i = 0; i < n; i++) {
      const r = Math.floor(i / c.cols);
      let col = i % c.cols;
      if (c.serpentine && r % 2 === 1) col = c.cols - 1 - col;
      pts.push([f(col + 0.5), f(r + 0.5)]);
    }
  } else if (c.kind === 1) {
    const step = Math.max(f(c.spacing), f(0.01));
    for (let i = 0; i < c.count; i++) pts.push([f(f(i * step) + 0.5), 0.5]);
  } else if (c.kind === 2) {
    for (const p of c.points) pts.push([f(p[0]), f(p[1])]);
  }
  return pts;
}

function placed(c) {
  const t = c.transform;
  const a = f(f(t.rotation_deg) * f(0.017453292));
  const s = f(Math.sin(a));
  const co = f(Math.cos(a));
  return layoutPoints(c).map(([x, y], i) => {
    const o = c.overrides.find((v) => v.index === i);
    if (o) return [f(o.x), f(o.y), f(o.z)];
    const X = f(f(t.scale_x) * x);
    const Y = f(f(t.scale_y) * y);
    return [f(f(f(X * co) + f(t.x)) - f(Y * s)), f(f(f(X * s) + f(t.y)) + f(Y * co)), f(t.z)];
  });
}

// Distance in float steps (units in the last place) between two floats.
function ulps(a, b) {
  const buf = new DataView(new ArrayBuffer(8));
  buf.setFloat32(0, a);
  buf.setFloat32(4, b);
  const ia = buf.getInt32(0);
  const ib = buf.getInt32(4);
  const ka = ia < 0 ? -2147483648 - ia : ia;
  const kb = ib < 0 ? -2147483648 - ib : ib;
  return Math.abs(ka - kb);
}

function fnv1a(bytes) {
  let h = 0x811c9dc5;
  for (const b of bytes) h = Math.imul(h ^ b, 16777619) >>> 0;
  return h >>> 0;
}

for (const c of cases) {
  const expected = placed(c);
  const bytes = [];
  let why = '';
  let next = 0;
  c.messages.forEach((text, k) => {
    const m = JSON.parse(text);
    const keys = Object.keys(m).join(',');
    if (keys !== 'count,first,gen,id,t,xyz') why ||= 'keys ' + keys;
    if (m.t !== 'set_map' || m.id !== c.first_id + k || m.count !== expected.length || m.first !== next)
      why ||= 'header of chunk ' + k + ': ' + text.slice(0, 80);
    const raw = Buffer.from(m.xyz, 'base64');
    if (raw.length % 12 !== 0 || raw.length / 12 > 256) why ||= 'chunk ' + k + ' holds ' + raw.length + ' bytes';
    for (let i = 0; i < raw.length; i += 12) {
      const p = [raw.readFloatLE(i), raw.readFloatLE(i + 4), raw.readFloatLE(i + 8)];
      const e = expected[next];
      if (!e) why ||= 'more points than the layout';
      else if (p.some((v, j) => ulps(v, e[j]) > 1))
        why ||= 'point ' + next + ' is ' + p.join(',') + ', expected ' + e.join(',');
      next++;
    }
    for (const b of raw) bytes.push(b);
  });
  if (next !== expected.length) why ||= next + ' points decoded, ' + expected.length + ' expected';
  let gen = (fnv1a(bytes) ^ expected.length) >>> 0;
  if (gen === 0) gen = 1;
  for (const text of c.messages)
    if (JSON.parse(text).gen !== gen) why ||= 'gen ' + JSON.parse(text).gen + ', FNV-1a gives ' + gen;
  console.log(why ? 'bad ' + c.name + ' ' + why : 'ok ' + c.name + ' ' + next + ' ' + c.messages.length);
}
