// A picture drawn through layer_uv_transform the way the layer shader samples it, against
// ffmpeg's scale, pad and crop of the same picture on a 1920 x 1080 output.
#include "engine/placement/placement.h"

#include "app/subprocess.h"
#include "tests/app/temp_dir.h"
#include "tests/media/picture_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vh {
namespace {

namespace fs = std::filesystem;

constexpr int out_w = 1920, out_h = 1080;

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
};

// Gradients (a mirror or a swap of axes shows) with ripples a few pixels wide (a misplacement
// of a pixel or two shows); every pixel has red of at least 60, so black is only padding.
Picture make_picture(int w, int h) {
    Picture p{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* o = &p.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            o[0] = uint8_t(60 + 190 * x / (w - 1));
            o[1] = uint8_t(20 + 200 * y / (h - 1));
            o[2] = uint8_t(std::lround(128 + 100 * std::sin(x * 0.2) * std::cos(y * 0.15)));
            o[3] = 255;
        }
    return p;
}

// The layer shader on the CPU: pixel centres through the transform, the crop window, then a
// bilinear sample with clamp to edge; black where the layer draws nothing.
Picture draw(const Picture& pic, const UvTransform& t) {
    Picture out{out_w, out_h, std::vector<uint8_t>(size_t(out_w) * out_h * 4)};
    for (int y = 0; y < out_h; ++y)
        for (int x = 0; x < out_w; ++x) {
            uint8_t* o = &out.rgba[(size_t(y) * out_w + size_t(x)) * 4];
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const float u = t.m00 * px + t.m01 * py + t.m02;
            const float v = t.m10 * px + t.m11 * py + t.m12;
            o[3] = 255;
            if (u < t.cl || v < t.ct || u >= t.cr || v >= t.cb) continue;
            const float sx = u * float(pic.w) - 0.5f, sy = v * float(pic.h) - 0.5f;
            const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
            const float fx = sx - float(x0), fy = sy - float(y0);
            // The four texels found once per pixel, not once per channel (this build is unoptimised).
            const int left = std::clamp(x0, 0, pic.w - 1), right = std::clamp(x0 + 1, 0, pic.w - 1);
            const int upper = std::clamp(y0, 0, pic.h - 1), lower = std::clamp(y0 + 1, 0, pic.h - 1);
            const uint8_t *t00 = pic.at(left, upper), *t10 = pic.at(right, upper);
            const uint8_t *t01 = pic.at(left, lower), *t11 = pic.at(right, lower);
            for (int c = 0; c < 3; ++c) {
                const float top = t00[c] * (1 - fx) + t10[c] * fx;
                const float bottom = t01[c] * (1 - fx) + t11[c] * fx;
                o[c] = uint8_t(std::lround(top * (1 - fy) + bottom * fy));
            }
        }
    return out;
}

bool run_ffmpeg(const std::vector<std::string>& args, std::string& output) {
    const fs::path ffmpeg = find_on_path("ffmpeg");
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    int code = -1;
    std::string error;
    if (!run_and_capture(ffmpeg, all, output, code, error)) {
        output = error;
        return false;
    }
    return code == 0;
}

// First and last column of a row that the layer covers (not black), or -1.
std::pair<int, int> covered(const Picture& p, int y) {
    int first = -1, last = -1;
    for (int x = 0; x < p.w; ++x)
        if (p.at(x, y)[0] > 20) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

struct Difference {
    double mean = 0;   // over the pixels both draw, away from the picture's edges
    int worst = 0;
    int edge_off = 0;  // largest disagreement on where a row's covered span begins or ends
};

Difference compare(const Picture& ours, const Picture& theirs) {
    Difference d;
    double sum = 0;
    size_t n = 0;
    for (int y = 0; y < out_h; ++y) {
        const auto [a0, a1] = covered(ours, y);
        const auto [b0, b1] = covered(theirs, y);
        if (a0 < 0 || b0 < 0) {
            d.edge_off = std::max(d.edge_off, a0 == b0 ? 0 : out_w);
            continue;
        }
        d.edge_off = std::max({d.edge_off, std::abs(a0 - b0), std::abs(a1 - b1)});
        // Interpolation at the picture's own edges differs by design (clamp versus padding).
        if (y < 2 || y >= out_h - 2) continue;
        for (int x = std::max(a0, b0) + 2; x <= std::min(a1, b1) - 2; ++x)
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(int(ours.at(x, y)[c]) - int(theirs.at(x, y)[c]));
                sum += diff;
                ++n;
                d.worst = std::max(d.worst, diff);
            }
    }
    d.mean = n ? sum / double(n) : 255;
    return d;
}

TEST(LayerPlacementAgainstFfmpeg, FitFillAndStretchMatchScalePadAndCrop) {
    if (find_on_path("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
    test::TempDir dir("placement");
    const fs::path shots = fs::path(VH_BINARY_DIR) / "test-output" / "placement";
    fs::create_directories(shots);

    struct Case {
        const char* name;
        int w, h;
        uint8_t fit;
        std::string filter;
    };
    const Case cases[] = {
        {"fit-4x3", 800, 600, 0, "scale=1440:1080,pad=1920:1080:240:0:black"},
        {"fill-4x3", 800, 600, 1, "scale=1920:1440,crop=1920:1080:0:180"},
        {"stretch-4x3", 800, 600, 2, "scale=1920:1080"},
        {"fit-portrait", 1080, 1350, 0, "scale=864:1080,pad=1920:1080:528:0:black"},
        {"fill-portrait", 1080, 1350, 1, "scale=1920:2400,crop=1920:1080:0:660"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture pic = make_picture(c.w, c.h);
        const fs::path in = dir.path / (std::string(c.name) + ".rgba");
        const fs::path out = dir.path / (std::string(c.name) + "-ffmpeg.rgba");
        {
            std::ofstream f(in, std::ios::binary);
            f.write(reinterpret_cast<const char*>(pic.rgba.data()), std::streamsize(pic.rgba.size()));
        }
        std::string log;
        ASSERT_TRUE(run_ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgba", "-s", std::to_string(c.w) + "x" + std::to_string(c.h),
                                "-i", in.string(), "-vf", c.filter, "-sws_flags", "bilinear+accurate_rnd+full_chroma_int",
                                "-f", "rawvideo", "-pix_fmt", "rgba", out.string()},
                               log))
            << log;
        Picture theirs{out_w, out_h, test::read_bytes(out)};
        ASSERT_EQ(theirs.rgba.size(), size_t(out_w) * out_h * 4);

        LayerPlacement p;
        p.fit = c.fit;
        const UvTransform t = layer_uv_transform(out_w, out_h, c.w, c.h, p);
        const Picture ours = draw(pic, t);
        const Difference d = compare(ours, theirs);
        EXPECT_LE(d.edge_off, 1);
        EXPECT_LT(d.mean, 0.5);
        EXPECT_LE(d.worst, 4);
        std::printf("[ %s ] edges within %d px, mean difference %.3f, worst %d\n", c.name, d.edge_off, d.mean, d.worst);

        if (&c == &cases[0]) {
            // The comparison would see the picture two pixels off.
            UvTransform shifted = t;
            shifted.m02 += 2 * t.m00;
            const Difference off = compare(draw(pic, shifted), theirs);
            EXPECT_GT(off.mean, 2 * d.mean + 1.0);
            EXPECT_EQ(off.edge_off, 2);
        }

        // For the eye: ours above theirs.
        const fs::path both = dir.path / (std::string(c.name) + "-both.rgba");
        {
            std::ofstream f(both, std::ios::binary);
            f.write(reinterpret_cast<const char*>(ours.rgba.data()), std::streamsize(ours.rgba.size()));
            f.write(reinterpret_cast<const char*>(theirs.rgba.data()), std::streamsize(theirs.rgba.size()));
        }
        run_ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgba", "-s", "1920x2160", "-i", both.string(), "-vf", "scale=960:1080",
                    "-frames:v", "1", (shots / (std::string(c.name) + ".png")).string()},
                   log);
    }
}

}  // namespace
}  // namespace vh
