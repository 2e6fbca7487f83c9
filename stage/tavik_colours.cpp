#include "stage/tavik_colours.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace vh {
namespace {

const std::array<std::int16_t, 512>* colour_universe(const DmxUniverses& universes, std::int64_t number) {
    if (number < 1 || number > 65535) return nullptr;
    auto it = universes.find(static_cast<std::uint16_t>(number));
    return it == universes.end() ? nullptr : &it->second;
}

// The level of the channel `offset` (from 0, from the first channel of `universe`), reaching into
// later universes 512 channels at a time. Addresses near the integer limits stay in 64 bits.
bool colour_desk_level(const DmxUniverses& desk, std::int64_t universe, std::int64_t offset, std::int32_t& out) {
    const auto* levels = colour_universe(desk, universe + offset / 512);
    if (!levels) return false;
    const std::int16_t level = (*levels)[static_cast<size_t>(offset % 512)];
    if (level < 0) return false;
    // Levels are 8-bit on the wire; anything larger is held to full so the level stays in range.
    out = std::min<std::int32_t>(level, 255);
    return true;
}

int colour_mode_band(std::int32_t value) {
    if (value < 40) return 0;
    return std::min(5, value / 40);
}

std::uint32_t colour_grey(std::uint32_t g) { return g << 24 | g << 16 | g << 8 | 255u; }

// The universe looked up last: a run of pixels mostly stays in one, so the map is searched
// once per universe rather than once per pixel.
struct UniverseCache {
    std::int64_t number = -1;
    const std::array<std::int16_t, 512>* levels = nullptr;

    const std::array<std::int16_t, 512>* find(const DmxUniverses& universes, std::int64_t wanted) {
        if (wanted != number) {
            number = wanted;
            levels = colour_universe(universes, wanted);
        }
        return levels;
    }
};

bool cached_pixel_colour(const DmxUniverses& universes, int universe, int address, int pixel, std::uint32_t& colour,
                         UniverseCache& cache) {
    if (universe < 1 || pixel < 0) return false;
    std::int64_t fits = 0;
    if (address >= 1 && address <= 512) fits = std::min<std::int64_t>((513 - address) / 3, 170);
    std::int64_t u = universe;
    std::int64_t red = 0;
    if (pixel < fits) {
        red = static_cast<std::int64_t>(address) + 3 * static_cast<std::int64_t>(pixel) - 1;
    } else {
        const std::int64_t q = pixel - fits;
        u = universe + 1 + q / 170;
        red = 3 * (q % 170);
    }
    if (red < 0 || red + 2 >= 512) return false;
    const auto* levels = cache.find(universes, u);
    if (!levels) return false;
    const std::int32_t r = (*levels)[static_cast<size_t>(red)];
    const std::int32_t g = (*levels)[static_cast<size_t>(red + 1)];
    const std::int32_t b = (*levels)[static_cast<size_t>(red + 2)];
    if (r < 0 || g < 0 || b < 0) return false;
    // Levels are 16-bit: each is masked to a byte, and the colour is built unsigned.
    colour = (static_cast<std::uint32_t>(r) & 255u) << 24 | (static_cast<std::uint32_t>(g) & 255u) << 16 |
             (static_cast<std::uint32_t>(b) & 255u) << 8 | 255u;
    return true;
}

// The colours of a Tavik's `heard.size()` pixels from its own run of `count` channels' worth,
// in wiring order (every other row reversed when `serpentine`, rows of `width`); 0 where
// nothing is sent. True when any was. The run is read in stretches that stay in one universe and
// one row, so the universe is looked up once a stretch and nothing is divided per pixel.
[[gnu::noinline]] bool read_wired_pixels(const DmxUniverses& universes, int universe, int address, bool serpentine,
                                         std::int64_t width, std::int64_t count, std::vector<std::uint32_t>& heard) {
    if (universe < 1) return false;
    // As stage_pixel_colour, with what stays the same along the run worked out once.
    std::int64_t fits = 0;
    if (address >= 1 && address <= 512) fits = std::min<std::int64_t>((513 - address) / 3, 170);
    UniverseCache cache;
    bool has = false;
    const std::int64_t n = static_cast<std::int64_t>(heard.size());
    const std::int64_t last = std::min<std::int64_t>(count, static_cast<std::int64_t>(INT32_MAX) + 1);
    const bool rows = serpentine && width > 0;
    std::uint32_t* out = heard.data();
    // A row's points j run up from `start`; its wired pixels f too, or down on every other row of
    // a serpentine: there j = 2 start + width - 1 - f. Unless serpentine, the run is one row.
    std::int64_t row = 0;
    for (std::int64_t start = 0; start < n; start += rows ? width : n, ++row) {
        const std::int64_t length = rows ? std::min(width, n - start) : n - start;
        const bool reversed = rows && row % 2 == 1;
        const std::int64_t low = reversed ? start + width - length : start;
        const std::int64_t high = std::min(low + length, last);
        const std::int64_t mirror = 2 * start + width - 1;
        for (std::int64_t f = low; f < high;) {
            // The universe of pixel f, its red channel (from 0) and how many follow in it.
            std::int64_t u = universe, red = 0, stretch = 0;
            if (f < fits) {
                red = address + 3 * f - 1;
                stretch = fits - f;
            } else {
                const std::int64_t q = f - fits;
                u = universe + 1 + q / 170;
                red = 3 * (q % 170);
                stretch = 170 - q % 170;
            }
            stretch = std::min(stretch, high - f);
            const auto* levels = cache.find(universes, u);
            // Always inside the universe as `fits` is made; checked so that it stays so.
            if (levels && red >= 0 && red + 3 * stretch <= 512) {
                const std::int16_t* l = levels->data() + red;
                for (std::int64_t k = f; k < f + stretch; ++k, l += 3) {
                    if ((l[0] | l[1] | l[2]) < 0) continue;
                    out[reversed ? mirror - k : k] = (static_cast<std::uint32_t>(l[0]) & 255u) << 24 |
                                                     (static_cast<std::uint32_t>(l[1]) & 255u) << 16 |
                                                     (static_cast<std::uint32_t>(l[2]) & 255u) << 8 | 255u;
                    has = true;
                }
            }
            f += stretch;
        }
    }
    return has;
}

}  // namespace

bool stage_pixel_colour(const DmxUniverses& universes, int universe, int address, int pixel, std::uint32_t& colour) {
    UniverseCache cache;
    return cached_pixel_colour(universes, universe, address, pixel, colour, cache);
}

std::vector<int> desk_universes(const lu::Project& project) {
    std::set<std::int64_t> found;
    auto add = [&](std::int64_t u) {
        if (u >= 1 && u <= 65535) found.insert(u);
    };
    for (const lu::Tavik& t : project.taviks) {
        if (t.control_universe < 1 || t.control_address < 1) continue;
        const std::int64_t u = t.control_universe, c = t.control_address;
        add(u + (c - 1) / 512);
        add(u + c / 512);
    }
    for (const lu::Canvas& k : project.canvases) {
        if (k.control_universe < 1 || k.control_address < 1) continue;
        const std::int64_t u = k.control_universe, c = k.control_address;
        add(u + (c + 71) / 512);
        add(u + (c + 72) / 512);
    }
    return std::vector<int>(found.begin(), found.end());
}

TavikDeskState tavik_desk_state(const lu::Project& project, const lu::Tavik& tavik, const DmxUniverses& desk) {
    TavikDeskState s;
    s.strand_target = tavik.pt_target == lu::target_strand;
    bool heard = false;
    if (tavik.control_universe >= 1 && tavik.control_address >= 1) {
        const std::int64_t u = tavik.control_universe, c = tavik.control_address;
        heard |= colour_desk_level(desk, u, c - 1, s.local_intensity);
        heard |= colour_desk_level(desk, u, c, s.mode_value);
        s.mode = colour_mode_band(s.mode_value);
    }
    if (!tavik.canvas_id.empty()) {
        const lu::Canvas* k = project.find_canvas(tavik.canvas_id);
        if (k && k->control_universe >= 1 && k->control_address >= 1) {
            const std::int64_t u = k->control_universe, c = k->control_address;
            heard |= colour_desk_level(desk, u, c + 71, s.master_intensity);
            heard |= colour_desk_level(desk, u, c + 72, s.pass_through_opacity);
        }
    }
    s.heard = heard;
    if (s.strand_target)
        s.level = s.local_intensity;
    else
        s.level = ((s.local_intensity * s.master_intensity + 127) / 255 * s.pass_through_opacity + 127) / 255;
    return s;
}

TavikPixelColours tavik_pixel_colours(const lu::Project& project, const std::vector<TavikPoints>& points,
                                      const DmxUniverses& universes, bool live, const DmxUniverses* desk,
                                      const TavikPixelColours* previous) {
    TavikPixelColours out;
    if (previous) out = *previous;
    update_tavik_pixel_colours(project, points, universes, live, desk, out);
    return out;
}

void update_tavik_pixel_colours(const lu::Project& project, const std::vector<TavikPoints>& points,
                                const DmxUniverses& universes, bool live, const DmxUniverses* desk,
                                TavikPixelColours& out) {
    const size_t count = project.taviks.size();
    // Last frame's, for a Tavik whose desk holds its colours; the lists keep their storage.
    const size_t known = std::min({out.has_colours.size(), out.heard_colours.size(), out.desk.size()});
    out.has_colours.resize(count);
    out.colours.resize(count);
    out.heard_colours.resize(count);
    out.desk.resize(count);
    if (!live) {
        for (size_t i = 0; i < count; ++i) {
            out.has_colours[i] = false;
            out.colours[i].clear();
            out.heard_colours[i].clear();
            out.desk[i] = TavikDeskState{};
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const lu::Tavik& t = project.taviks[i];
        const bool had = i < known && out.has_colours[i];
        out.has_colours[i] = false;
        if (i >= points.size()) {
            out.colours[i].clear();
            out.heard_colours[i].clear();
            out.desk[i] = TavikDeskState{};
            continue;
        }
        const TavikPoints& pts = points[i];
        const size_t n = pts.size();
        TavikDeskState state;
        state.strand_target = t.pt_target == lu::target_strand;
        const bool strand = state.strand_target;
        if (desk) out.desk[i] = tavik_desk_state(project, t, *desk);
        else out.desk[i] = state;
        const TavikDeskState& d = out.desk[i];
        auto& heard = out.heard_colours[i];
        bool has = false;
        if (desk && d.mode == 2 && i < known && heard.size() == n) {
            // Held: the colours heard before stay.
            has = had;
        } else {
            heard.assign(n, 0u);
            const lu::LayoutMatrix matrix = t.layout.matrix();
            const std::int64_t w = std::max(matrix.width, 0), m = w * std::max(matrix.height, 0);
            const lu::Canvas* k = t.canvas_id.empty() ? nullptr : project.find_canvas(t.canvas_id);
            const bool region = !strand && k && k->passthrough.enabled && k->passthrough.matrix_w > 0 &&
                                k->passthrough.matrix_h > 0 && k->passthrough.w > 0 && k->passthrough.h > 0;
            if (!universes.empty()) {
                has = read_wired_pixels(universes, t.pt_universe, t.pt_address, !strand && w > 0 && matrix.serpentine,
                                        w, m, heard);
                if (region) {
                    // Pixels the Tavik's own run did not carry, from the canvas's pass-through region.
                    const lu::Passthrough& p = k->passthrough;
                    UniverseCache cache;
                    for (size_t j = 0; j < n; ++j) {
                        if (heard[j] != 0) continue;
                        const double s = (static_cast<double>(pts[j][0]) - p.x) / p.w;
                        const double tt = (static_cast<double>(pts[j][1]) - p.y) / p.h;
                        if (!(s >= 0 && s < 1 && tt >= 0 && tt < 1)) continue;
                        const std::int64_t pixel = static_cast<std::int64_t>(p.matrix_w) *
                                                       static_cast<std::int64_t>(std::trunc(p.matrix_h * tt)) +
                                                   static_cast<std::int64_t>(std::trunc(p.matrix_w * s));
                        if (pixel > INT32_MAX) continue;
                        std::uint32_t c = 0;
                        if (cached_pixel_colour(universes, p.start_universe, p.start_address, static_cast<int>(pixel),
                                                c, cache)) {
                            heard[j] = c;
                            has = true;
                        }
                    }
                }
            }
        }
        // Every colour is written once below.
        auto& colours = out.colours[i];
        colours.resize(n);
        if (desk && d.mode == 4) {
            const std::uint32_t g = static_cast<std::uint32_t>(std::clamp(std::min(d.local_intensity, 64), 0, 255));
            std::fill(colours.begin(), colours.end(), colour_grey(g));
            out.has_colours[i] = true;
            continue;
        }
        if (!has) {
            std::fill(colours.begin(), colours.end(), kEmptyPixelColour);
            continue;
        }
        out.has_colours[i] = true;
        const std::uint32_t a = !desk ? 255u : d.mode == 1 ? 0u : static_cast<std::uint32_t>(std::clamp(d.level, 0, 255));
        if (a == 255) {
            for (size_t j = 0; j < n; ++j) colours[j] = heard[j] == 0 ? kEmptyPixelColour : heard[j];
            continue;
        }
        for (size_t j = 0; j < n; ++j) {
            const std::uint32_t c = heard[j];
            auto scale = [&](int shift) { return (((c >> shift) & 255u) * a + 127u) / 255u; };
            colours[j] = c == 0 ? kEmptyPixelColour : scale(24) << 24 | scale(16) << 16 | scale(8) << 8 | 255u;
        }
    }
}

}  // namespace vh
