#version 450
// One video layer: target pixel to picture point, crop, the texture's encoding to straight
// RGBA, opacity, and the output shaped for the pipeline's blend state.

layout(set = 0, binding = 0) uniform sampler2D picture;
layout(set = 0, binding = 1) uniform sampler2D alpha_plane;

layout(push_constant) uniform Layer {
    vec4 m0;        // u = m0.x px + m0.y py + m0.z
    vec4 m1;        // v = m1.x px + m1.y py + m1.z
    vec4 crop;      // visible window: left, top, right, bottom
    float opacity;
    float mode;     // 0 as sampled, 1 scaled YCoCg, 2 YCoCg + alpha plane, 3 alpha only
    vec2 uv_scale;  // picture size over texture size
    float blend;    // 0 normal, 1 add, 2 multiply, 3 screen
} L;

layout(location = 0) out vec4 out_colour;

// HAP Q's scaled YCoCg.
vec3 ycocg_to_rgb(vec4 c) {
    float scale = c.b * 31.875 + 1.0;
    float co = (c.r - 0.501960814) / scale;
    float cg = (c.g - 0.501960814) / scale;
    float y = c.a;
    return vec3(y + co - cg, y + cg, y - co - cg);
}

void main() {
    vec2 p = gl_FragCoord.xy;
    vec2 uv = vec2(dot(L.m0.xy, p) + L.m0.z, dot(L.m1.xy, p) + L.m1.z);
    // Sampled before the crop test so the texture reads stay in uniform control flow.
    vec2 st = uv * L.uv_scale;
    vec4 c = texture(picture, st);
    int kind = int(L.mode + 0.5);
    if (kind == 1) {
        c = vec4(ycocg_to_rgb(c), 1.0);
    } else if (kind == 2) {
        c = vec4(ycocg_to_rgb(c), texture(alpha_plane, st).r);
    } else if (kind == 3) {
        c = vec4(1.0, 1.0, 1.0, c.r);
    }
    if (uv.x < L.crop.x || uv.y < L.crop.y || uv.x >= L.crop.z || uv.y >= L.crop.w) discard;

    float a = c.a * L.opacity;
    int b = int(L.blend + 0.5);
    if (b == 2) {
        out_colour = vec4(mix(vec3(1.0), c.rgb, a), a);  // towards white where transparent
    } else if (b == 3) {
        out_colour = vec4(c.rgb * a, a);  // premultiplied
    } else {
        out_colour = vec4(c.rgb, a);
    }
}
