#version 450
// A screen showing its picture glows fully (alpha 1); otherwise the batch's colour.
layout(push_constant) uniform Push {
    mat4 view_proj;
    vec4 colour;
    float mode;
} P;

layout(set = 0, binding = 0) uniform sampler2D picture;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

void main() {
    if (P.mode < 0.5)
        out_colour = vec4(texture(picture, v_uv).rgb, 1.0);
    else
        out_colour = P.colour;
}
