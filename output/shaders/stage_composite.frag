#version 450
// The scene with the blurred light added: fully over the dark background, at a fifth over what
// glows itself. Opaque.
layout(push_constant) uniform Glow { vec4 a; } G;
layout(set = 0, binding = 0) uniform sampler2D scene;
layout(set = 0, binding = 1) uniform sampler2D glow;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_colour;

void main() {
    vec4 s = texture(scene, uv);
    vec3 c = s.rgb;
    if (G.a.x > 0.0) c += texture(glow, uv).rgb * G.a.x * (1.0 - 0.8 * s.a);
    out_colour = vec4(min(c, vec3(1.0)), 1.0);
}
