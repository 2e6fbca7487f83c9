#version 450
// The 3D view's screens, outlines, markers and lines: stage metres through the camera.
layout(push_constant) uniform Push {
    mat4 view_proj;
    vec4 colour;
    float mode;  // 0 the screen's picture, 1 flat colour, 2 points
} P;

layout(location = 0) in vec3 pos;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec2 v_uv;

void main() {
    gl_Position = P.view_proj * vec4(pos, 1.0);
    v_uv = uv;
}
