// Position solving under load, against scipy measured in the same run:
//  1. One tick's solving and filtering (solve_positions) for 32 trackers heard by 8 anchors
//     each, p50 and p99 as a share of the 22.7 ms tick.
//  2. multilaterate per solve on 2000 problems of 8 noisy ranges, against scipy's
//     least_squares (Levenberg-Marquardt and its default trust-region method) on the same
//     problems, with the largest difference between the solutions.
// Usage: bench_solver [ticks, default 4000]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tracking/host.h"
#include "tracking/position_solver.h"

namespace {

using clock_type = std::chrono::steady_clock;
// In seconds, the unit of the `now` passed to the solver: 1 / 0.022727 is about 44 ticks a second.
constexpr double tick_s = 0.022727;

// Millimetres. The order matters: entry i is anchor "A" + i in the first part, and in the second
// part range i of every problem belongs to entry i.
const std::vector<tindrel::Vec3> anchor_points = {{0, 0, 3000},     {8000, 0, 3500},    {0, 6000, 2600},
                                                  {8000, 6000, 4000}, {4000, -500, 4400}, {-500, 3000, 3200},
                                                  {8500, 3000, 2800}, {4000, 6500, 3800}};

float gap(const tindrel::Vec3& a, const tindrel::Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Each tracker circles (4000, 3000) at 0.5 rad/s on its own radius and height. Tracker 31, the
// outermost, has a radius of 2360 mm, so y runs from 640 to 5360 and it stays within the anchors'
// outline.
tindrel::Vec3 walker(int tracker, double t) {
    const double a = t * 0.5 + tracker * 0.37;
    const double r = 500.0 + 60.0 * tracker;
    return {static_cast<float>(4000 + r * std::cos(a)), static_cast<float>(3000 + r * std::sin(a)),
            static_cast<float>(1000 + 10 * tracker)};
}

// "A3", "T12": built by appending (GCC 12 warns falsely on literal + temporary string).
std::string name(char prefix, std::size_t i) {
    std::string out(1, prefix);
    out += std::to_string(i);
    return out;
}

// `v` is a copy, so sorting leaves the caller's times in tick order. The position is rounded down:
// of 3956 values, p = 0.99 gives 3915.45 and so entry 3915. `v` must not be empty, since size() -
// 1 would wrap round.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    // At least 100 ticks, because 44 are erased below and the percentiles need some left over.
    // Text that is not a number gives 0 and so also 100.
    const int ticks = argc > 1 ? std::max(100, std::atoi(argv[1])) : 4000;
    // One seeded generator serves both parts in turn, so runs with the same tick count repeat,
    // while another count also changes the noise of the second part's problems.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 30.0f);

    // 1. The tick's solving.
    tindrel::Host host;
    for (std::size_t i = 0; i < anchor_points.size(); ++i) {
        tindrel::Anchor& a = host.state.anchors[name('A', i)];
        a.eui = name('A', i);
        a.x = anchor_points[i].x;
        a.y = anchor_points[i].y;
        a.z = anchor_points[i].z;
    }
    for (int k = 0; k < 32; ++k) host.state.trackers[name('T', static_cast<std::size_t>(k))].eui = name('T', static_cast<std::size_t>(k));
    std::vector<double> times;
    for (int n = 0; n < ticks; ++n) {
        // Simulated time: the filter sees steps of one tick however fast the loop runs.
        const double now = 100.0 + n * tick_s;
        // The 8 messages with their 32 distances each, 256 ranges in all, are built before the
        // clock starts, so only the solving is timed.
        std::vector<tindrel::UwbMessage> messages(anchor_points.size());
        for (std::size_t i = 0; i < anchor_points.size(); ++i) {
            messages[i].eui = name('A', i);
            for (int k = 0; k < 32; ++k)
                messages[i].distances.push_back({messages[i].eui, "10.0.0.1", name('T', static_cast<std::size_t>(k)), "tracker",
                                                 gap(anchor_points[i], walker(k, now)) + noise(random), now});
        }
        const auto start = clock_type::now();
        host.solve_positions(host.solver, messages, now);
        times.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
    }
    times.erase(times.begin(), times.begin() + 44);  // the first second's allocations
    const double p50 = percentile(times, 0.5), p99 = percentile(times, 0.99);
    std::printf("solve_positions, 32 trackers x 8 anchors, %zu ticks:\n", times.size());
    // A tick is 22,727 us, so dividing by 227.27 gives per cent: 500 us would be 2.20 %.
    std::printf("  p50 %.1f us = %.2f %% of the 22.7 ms tick; p99 %.1f us = %.2f %%; worst %.1f us\n", p50,
                p50 / 227.27, p99, p99 / 227.27, *std::max_element(times.begin(), times.end()));

    // 2. multilaterate against scipy on the same problems.
    constexpr int problems = 2000;
    std::vector<std::vector<float>> ranges(problems);
    std::string text = "[";
    for (int p = 0; p < problems; ++p) {
        // Problems p and p + 32 share a circle but lie 1.6 s apart, which is 0.8 rad along it, so
        // positions vary over the whole set.
        const tindrel::Vec3 truth = walker(p % 32, p * 0.05);
        for (const auto& a : anchor_points) ranges[p].push_back(gap(a, truth) + noise(random));
        text += p ? ",[" : "[";
        for (std::size_t i = 0; i < ranges[p].size(); ++i) {
            if (i) text += ",";
            // Six decimals are finer than a float's steps at these distances, so both solvers work
            // on practically the same ranges.
            text += std::to_string(ranges[p][i]);
        }
        text += "]";
    }
    text += "]";
    std::vector<tindrel::Vec3> ours(problems);
    const auto start = clock_type::now();
    // The mean over 10,000 solves; every repeat has the same input and overwrites the same
    // results.
    for (int repeat = 0; repeat < 5; ++repeat)
        for (int p = 0; p < problems; ++p) ours[p] = tindrel::multilaterate(anchor_points, ranges[p], 0.0f, 0.0f);
    const double ours_us = std::chrono::duration<double, std::micro>(clock_type::now() - start).count() / (5.0 * problems);

    char folder[] = "/tmp/bench_solver_XXXXXX";
    // mkdtemp writes the final name over the X's, which is why `folder` is a writable array.
    if (!mkdtemp(folder)) return 1;
    const std::string in = std::string(folder) + "/problems.json", out = std::string(folder) + "/scipy.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(in) << text;
    std::string anchors_text = "[";
    for (std::size_t i = 0; i < anchor_points.size(); ++i) {
        anchors_text += i ? ",[" : "[";
        anchors_text += std::to_string(anchor_points[i].x) + "," + std::to_string(anchor_points[i].y) + "," +
                        std::to_string(anchor_points[i].z) + "]";
    }
    anchors_text += "]";
    // The search starts from the anchors' mean x and y and half the lowest height, here (4000,
    // 3000, 1300). `xs` is replaced by each method, so the points written at the end are those of
    // trf, the second. The output is two lines of method and microseconds, then one line per
    // problem.
    std::string script =
        "import json,sys,time\n"
        "import numpy as np\n"
        "from scipy.optimize import least_squares\n"
        "a=np.array(" + anchors_text + ")\n"
        "ps=json.load(open(sys.argv[1]))\n"
        "f=lambda p,d: np.linalg.norm(a-p,axis=1)-d\n"
        "x0=np.array([a[:,0].mean(),a[:,1].mean(),a[:,2].min()/2])\n"
        "out=open(sys.argv[2],'w')\n"
        "for method in ('lm','trf'):\n"
        "  t=time.perf_counter(); xs=[least_squares(f,x0,args=(np.array(d),),method=method).x for d in ps]\n"
        "  out.write('%s %.3f\\n'%(method,(time.perf_counter()-t)/len(ps)*1e6))\n"
        "for x in xs: out.write('%.4f %.4f %.4f\\n'%tuple(x))\n";
    // The quoted 'PYEOF' keeps the shell from expanding anything in the script, and the double
    // quotes around $(...) hand it to -c as one argument. The two paths become sys.argv[1] and
    // [2].
    const std::string command = "/usr/bin/python3 -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\" " + in + " " + out;
    if (std::system(command.c_str()) != 0) {
        std::printf("scipy did not run\n");
        return 1;
    }
    std::ifstream result(out);
    std::string method;
    double lm_us = 0, trf_us = 0, us = 0;
    // The reads follow the script's order, lm before trf; the method's name is read only to step
    // past it.
    result >> method >> us;
    lm_us = us;
    result >> method >> us;
    trf_us = us;
    double largest = 0.0;
    for (int p = 0; p < problems; ++p) {
        tindrel::Vec3 s;
        result >> s.x >> s.y >> s.z;
        largest = std::max(largest, static_cast<double>(gap(s, ours[p])));
    }
    std::printf("multilaterate per solve, 8 anchors, %d problems: %.2f us\n", problems, ours_us);
    // The ratios are scipy's time over ours, so above 1 means multilaterate took less time per
    // solve.
    std::printf("  scipy least_squares lm: %.1f us (ratio %.0f); trf: %.1f us (ratio %.0f)\n", lm_us, lm_us / ours_us,
                trf_us, trf_us / ours_us);
    std::printf("  largest distance between the solutions: %.3f mm\n", largest);
    // rmdir removes only an empty folder, so both files go first.
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(folder);
    return 0;
}
