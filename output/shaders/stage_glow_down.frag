#version 450
// Quarter-size light: four samples of the scene, each weighted by how much it glows.
layout(push_constant) uniform Glow { vec4 a; } G;
layout(set = 0, binding = 0) uniform sampler2D src;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_colour;

void main() {
    vec3 s = vec3(0.0);
    for (int y = -1; y <= 1; y += 2)
        for (int x = -1; x <= 1; x += 2) {
            vec4 c = texture(src, uv + vec2(x, y) * G.a.xy);
            s += c.rgb * c.a;
        }
    out_colour = vec4(s / 4.0, 1.0);
}
