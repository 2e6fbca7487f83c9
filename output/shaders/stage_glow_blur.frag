#version 450
// One direction of a separable 9-tap blur along a.xy.
layout(push_constant) uniform Glow { vec4 a; } G;
layout(set = 0, binding = 0) uniform sampler2D src;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_colour;

void main() {
    const float w[5] = float[](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);
    vec3 s = texture(src, uv).rgb * w[0];
    for (int i = 1; i < 5; ++i) {
        s += texture(src, uv + float(i) * G.a.xy).rgb * w[i];
        s += texture(src, uv - float(i) * G.a.xy).rgb * w[i];
    }
    out_colour = vec4(s, 1.0);
}
