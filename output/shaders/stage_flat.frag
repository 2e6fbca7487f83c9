#version 450
// Lines and markers: the batch's colour; its alpha is how much it glows.
layout(push_constant) uniform Push {
    mat4 view_proj;
    vec4 colour;
    float mode;
} P;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

void main() { out_colour = P.colour; }
