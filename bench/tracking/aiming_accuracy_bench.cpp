// How closely a fitted moving light aims, from the forward model's heads (tests/tracking/
// moving_head.py): 8 and 16 bits; 6, 9, 12 and 20 points; noise 0 and 1 DMX step; 60 seeds x 3
// heads = 180 draws a row. Per draw, the worst held-out aim error (pan or tilt, in steps of the
// head's own depth) of:
//   fit     the fit as built (fit_fixture_model);
//   truth   lines fitted at the true place to the same points (model_at the truth);
//   tied    the worst aim among places whose cost is no higher than the true place's: the fit's
//           own place and a grid search around the truth.
// Each column gives the worst and the 95th percentile over the draws. A row meets the goal (2
// steps at 8 bits) when the fit's worst is within 2; a row whose "tied" passes 2 cannot be told
// apart by its points (no search of this cost can promise 2 steps there); a row that is neither
// is a fault of the search.
// Usage: bench_aiming_accuracy [seeds, default 60]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_util.h"
#include "tracking/fixture_aiming.h"

namespace {

using tindrel::CalibrationPoint;
using tindrel::FixtureModel;
using tindrel::Vec3;

struct Draw {
    int bits = 8;
    std::vector<CalibrationPoint> points;
    Vec3 truth;
    std::vector<std::array<double, 5>> held;  // x, y, z, pan, tilt
};

int worst_error(const FixtureModel& m, const Draw& d) {
    int worst = 0;
    for (const auto& h : d.held) {
        std::int32_t pan = 0, tilt = 0;
        if (!tindrel::aim_model(m, {static_cast<float>(h[0]), static_cast<float>(h[1]), static_cast<float>(h[2])},
                                d.bits, d.bits, pan, tilt))
            return 1 << 20;
        worst = std::max({worst, std::abs(pan - static_cast<int>(h[3])), std::abs(tilt - static_cast<int>(h[4]))});
    }
    return worst;
}

struct Row {
    std::vector<int> fit, truth, tied;
};

std::string column(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    const int p95 = v[std::min(v.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(v.size())))];
    char text[32];
    std::snprintf(text, sizeof text, "%5d %5d", v.back(), p95);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const std::filesystem::path dir = vh::bench::make_temp_folder("vh-aiming-accuracy");
    std::map<std::tuple<int, int, int>, Row> rows;  // bits, points, noise
    const auto start = vh::bench::Clock::now();
    for (const int noise : {0, 1}) {
        for (int seed = 1; seed <= seeds; ++seed) {
            const std::string file = (dir / "heads.json").string();
            const std::string command = "/usr/bin/python3 " VH_SOURCE_DIR "/tests/tracking/moving_head.py " + file + " " +
                                        std::to_string(seed) + " --counts 6,9,12,20 --noise " + std::to_string(noise);
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "moving_head.py failed\n");
                return 1;
            }
            nlohmann::json spec;
            std::ifstream(file) >> spec;
            for (const auto& c : spec["cases"]) {
                Draw d;
                d.bits = c["bits"].get<int>();
                for (const auto& p : c["points"])
                    d.points.push_back({p[0].get<int>(), p[1].get<int>(), p[2].get<float>(), p[3].get<float>(),
                                        p[4].get<float>()});
                d.truth = {c["position"][0].get<float>(), c["position"][1].get<float>(), c["position"][2].get<float>()};
                for (const auto& h : c["held_out"])
                    d.held.push_back({h[0].get<double>(), h[1].get<double>(), h[2].get<double>(), h[3].get<double>(),
                                      h[4].get<double>()});
                Row& row = rows[{d.bits, static_cast<int>(d.points.size()), noise}];
                const std::int64_t top = tindrel::dmx_max(d.bits);
                const FixtureModel fitted = tindrel::fit_fixture_model(d.points, d.bits, d.bits);
                row.fit.push_back(worst_error(fitted, d));
                const FixtureModel at_truth = tindrel::model_at(d.points, d.truth, d.bits, d.bits);
                row.truth.push_back(worst_error(at_truth, d));
                // Places that explain the points at least as well as the truth.
                const float truth_cost = tindrel::fit_cost(d.points, d.truth, top);
                int tied = row.truth.back();
                if (tindrel::fit_cost(d.points, fitted.position, top) <= truth_cost)
                    tied = std::max(tied, row.fit.back());
                for (int dx = -1200; dx <= 1200; dx += 300)
                    for (int dy = -1200; dy <= 1200; dy += 300)
                        for (int dz = -1200; dz <= 1200; dz += 300) {
                            const Vec3 c{d.truth.x + static_cast<float>(dx), d.truth.y + static_cast<float>(dy),
                                         d.truth.z + static_cast<float>(dz)};
                            if (tindrel::fit_cost(d.points, c, top) > truth_cost) continue;
                            tied = std::max(tied, worst_error(tindrel::model_at(d.points, c, d.bits, d.bits), d));
                        }
                row.tied.push_back(tied);
            }
        }
    }
    std::filesystem::remove_all(dir);
    std::printf("Aiming accuracy: held-out aims, worst and 95th percentile DMX steps over %d draws a row (%.0f s)\n",
                seeds * 3, vh::bench::seconds_since(start));
    std::printf("bits points noise |   fit: worst p95 | truth: worst p95 |  tied: worst p95 | row\n");
    int fewest = 0, fewest_clean = 0;
    for (const auto& [key, row] : rows) {
        const auto [bits, points, noise] = key;
        const int fit_worst = *std::max_element(row.fit.begin(), row.fit.end());
        const int tied_worst = *std::max_element(row.tied.begin(), row.tied.end());
        const char* verdict = fit_worst <= 2     ? "meets 2 steps"
                              : tied_worst > 2   ? "points cannot tell places apart"
                                                 : "search fault";
        if (bits == 8 && fit_worst <= 2 && noise == 1 && (fewest == 0 || points < fewest)) fewest = points;
        if (bits == 8 && fit_worst <= 2 && noise == 0 && (fewest_clean == 0 || points < fewest_clean))
            fewest_clean = points;
        std::printf("%4d %6d %5d |      %s |      %s |      %s | %s\n", bits, points, noise, column(row.fit).c_str(),
                    column(row.truth).c_str(), column(row.tied).c_str(), verdict);
    }
    if (fewest) std::printf("Fewest points meeting 2 steps at 8 bits with one step of noise: %d\n", fewest);
    else std::printf("No row at 8 bits with one step of noise meets 2 steps in every draw.\n");
    if (fewest_clean) std::printf("Fewest points meeting 2 steps at 8 bits without noise: %d\n", fewest_clean);
    return 0;
}
