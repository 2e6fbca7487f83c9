#version 450
// Test patterns and the black base under the show, drawn from the Params block alone.
// Positions are pixel centres from the top-left corner; every colour is opaque.

// A read-only storage buffer, not a uniform block: lavapipe compiles a new shader, and keeps it
// for good, each time a uniform block that feeds its branches is bound.
layout(set = 0, binding = 0, std140) readonly buffer Params {
    vec4 solid;
    vec2 resolution;
    float time;
    int pattern;
    int grid_div;
    int output_number;
    int flags;
    int text1_len;
    int text2_len;
    int pad0;
    int pad1;
    int pad2;
    uvec4 font[64];
    uvec4 text1[4];
    uvec4 text2[4];
} P;

layout(location = 0) out vec4 out_colour;

// Byte k of a block packed four bytes a word, low byte first.
uint font_byte(uint k) {
    uint w = k >> 2u;
    return (P.font[w >> 2u][w & 3u] >> (8u * (k & 3u))) & 255u;
}

uint text_char(int line, int i) {
    uint k = uint(i);
    uint w = k >> 2u;
    uint word = line == 1 ? P.text1[w >> 2u][w & 3u] : P.text2[w >> 2u][w & 3u];
    return (word >> (8u * (k & 3u))) & 127u;
}

float text_width(int len, float scale) {
    return 8.0 * float(len) * scale;
}

// 1 where a line of text (top-left corner at origin, each font pixel scale pixels) has ink.
float text_at(vec2 p, vec2 origin, float scale, int line, int len) {
    len = clamp(len, 0, 64);
    if (scale <= 0.0 || len == 0) return 0.0;  // a scale of 0 draws nothing
    vec2 q = (p - origin) / scale;
    if (q.x < 0.0 || q.y < 0.0 || q.y >= 8.0 || q.x >= 8.0 * float(len)) return 0.0;
    int ix = int(q.x);
    int ci = ix / 8;
    int column = ix - 8 * ci;
    int row = int(q.y);
    uint bits = font_byte(text_char(line, ci) * 8u + uint(row));
    return float((bits >> uint(column)) & 1u);
}

bool ring(vec2 p, vec2 centre, float radius, float width) {
    return abs(length(p - centre) - radius) <= width / 2.0;
}

// Each pattern gives its background and the one line of text a pixel can lie on; the text is
// drawn once for all of them. Software GPUs run every branch, so there is one text lookup
// per pixel and no early return.
struct Text {
    vec2 origin;
    float scale;
    int line;
    int len;
    vec3 ink;
};

vec3 grid(vec2 p, out Text t) {
    vec2 R = P.resolution;
    float lw = max(1.0, floor(R.y / 1080.0 + 0.5));
    float cell = R.x / float(max(P.grid_div, 2));
    vec2 c = R / 2.0;
    vec2 m = mod(abs(p - c) + lw / 2.0, cell);
    vec3 colour = (m.x < lw || m.y < lw) ? vec3(0.29) : vec3(0.0);

    bool white = p.x < lw || p.y < lw || p.x > R.x - lw - 0.5 || p.y > R.y - lw - 0.5;
    white = white || abs(p.x - c.x) < 0.75 * lw || abs(p.y - c.y) < 0.75 * lw;
    white = white || ring(p, c, 0.4 * R.y, 1.5 * lw);
    float rc = 0.08 * R.y;
    float inset = rc + 0.03 * R.y;
    white = white || ring(p, vec2(inset, inset), rc, 1.5 * lw);
    white = white || ring(p, vec2(R.x - inset, inset), rc, 1.5 * lw);
    white = white || ring(p, vec2(inset, R.y - inset), rc, 1.5 * lw);
    white = white || ring(p, vec2(R.x - inset, R.y - inset), rc, 1.5 * lw);
    if (white) colour = vec3(1.0);

    float s = max(2.0, floor(R.y / 360.0 + 0.5));
    float tw = text_width(P.text1_len, s);
    vec2 o = vec2(c.x - tw / 2.0, c.y + 0.05 * R.y);
    if (P.text1_len > 0) {
        vec2 lo = o - 3.0 * s;
        vec2 hi = o + vec2(tw, 8.0 * s) + 3.0 * s;
        if (p.x >= lo.x && p.y >= lo.y && p.x < hi.x && p.y < hi.y) colour = vec3(0.0);
    }
    t = Text(o, s, 1, P.text1_len, vec3(1.0));
    return colour;
}

// Seven bars, grey, yellow, cyan, green, magenta, red, blue: red lights bars 0, 1, 4, 5,
// green 0 to 3, blue 0, 2, 4, 6. Below them an eleven-step grey ramp.
vec3 bars(vec2 p) {
    vec2 R = P.resolution;
    int i = clamp(int(7.0 * p.x / R.x), 0, 6);
    vec3 bar = 0.75 * vec3(float((0x33 >> i) & 1), float((0x0F >> i) & 1), float((0x55 >> i) & 1));
    int k = clamp(int(11.0 * p.x / R.x), 0, 10);
    return p.y < 0.75 * R.y ? bar : vec3(float(k) / 10.0);
}

vec3 id_screen(vec2 p, out Text t) {
    vec2 R = P.resolution;
    vec2 c = R / 2.0;
    float s = floor(0.45 * R.y / 8.0);
    float top = c.y - 0.62 * (8.0 * s);
    float s2 = max(2.0, floor(R.y / 360.0 + 0.5));
    float top2 = top + 8.0 * s + 8.0 * s2;
    // The number's rows end before the second line's begin.
    if (p.y < top2) {
        t = Text(vec2(c.x - text_width(P.text1_len, s) / 2.0, top), s, 1, P.text1_len, vec3(1.0));
    } else {
        t = Text(vec2(c.x - text_width(P.text2_len, s2) / 2.0, top2), s2, 2, P.text2_len, vec3(1.0));
    }
    float bw = max(2.0, floor(0.01 * R.y));
    bool border = p.x < bw || p.y < bw || p.x > R.x - bw || p.y > R.y - bw;
    return border ? vec3(1.0) : vec3(0.0);
}

vec3 solid_colour(out Text t) {
    vec3 colour = P.solid.rgb;
    float luminance = 0.2126 * colour.r + 0.7152 * colour.g + 0.0722 * colour.b;
    float s = max(2.0, floor(P.resolution.y / 540.0 + 0.5));
    t = Text(vec2(6.0 * s), s, 1, P.text1_len, luminance > 0.5 ? vec3(0.0) : vec3(1.0));
    return colour;
}

void main() {
    vec2 p = gl_FragCoord.xy;
    Text t = Text(vec2(0.0), 0.0, 1, 0, vec3(0.0));
    vec3 colour = vec3(0.0);
    if ((P.flags & 2) != 0 || P.pattern == 2) colour = id_screen(p, t);
    else if (P.pattern == 0) colour = grid(p, t);
    else if (P.pattern == 1) colour = bars(p);
    else if (P.pattern == 3) colour = solid_colour(t);
    colour = mix(colour, t.ink, text_at(p, t.origin, t.scale, t.line, t.len));
    if ((P.flags & 1) != 0) colour = vec3(0.0);
    out_colour = vec4(colour, 1.0);
}
