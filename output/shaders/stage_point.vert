#version 450
// One Tavik pixel per instance: a small octahedron, each face shaded by its brightness. The
// colour's low byte is its glow.
layout(push_constant) uniform Push {
    mat4 view_proj;
    vec4 colour;
    float mode;
} P;

layout(location = 0) in vec4 corner;   // x, y, z of the unit shape, face brightness
layout(location = 1) in vec4 dot_at;   // x, y, z, size
layout(location = 2) in uint dot_rgba;  // 0xRRGGBBAA
layout(location = 0) flat out vec4 v_colour;

void main() {
    gl_Position = P.view_proj * vec4(dot_at.xyz + corner.xyz * dot_at.w, 1.0);
    vec3 rgb = vec3(float((dot_rgba >> 24) & 255u), float((dot_rgba >> 16) & 255u), float((dot_rgba >> 8) & 255u));
    v_colour = vec4(rgb / 255.0 * corner.w, float(dot_rgba & 255u) / 255.0);
}
