/*
 * Takes members of show file JSON into plain variables, limiting or replacing values that cannot
 * be used. The ReadContext methods write through references that already hold the caller's
 * defaults and report trouble through FieldReader's warn, so reading carries on after a bad
 * member. The free functions need no context: some convert a single value without a warning, and
 * the two checks at the end go over cue lists already filled, adding warning lines and leaving the
 * cues as they are.
 */
#include "show/read_context.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "show/show.h"

namespace vh {

using nlohmann::json;

namespace {

// The show file's words for a member of the wrong type; a null member is one.
const FieldWording show_file_wording{'\'', " has the wrong type; using the default.", false};

// The tail must bring the closing quote: key "wait" with tail "' must be" gives ": 'wait' must
// be".
std::string quoted_key_line(const char* key, const char* tail) {
    std::string s = ": '";
    s += key;
    s += tail;
    return s;
}

}  // namespace

ReadContext::ReadContext(std::vector<std::string>& list, std::string where_text)
    : FieldReader(list, std::move(where_text), show_file_wording) {}

bool json_number_pair(const json& value, double& a, double& b) {
    // Size and types are tested before anything is written, so a and b change together or not at
    // all.
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) return false;
    a = value[0].get<double>();
    b = value[1].get<double>();
    return true;
}

void show_file_path(std::string& path) { std::replace(path.begin(), path.end(), '\\', '/'); }

void ReadContext::read_seconds(const json& obj, const char* key, double& dst) {
    // Starting from dst lets an absent member keep its default, which then goes through the same
    // limits.
    double t = dst;
    read_number(obj, key, t);
    if (!std::isfinite(t) || t < 0) {
        warn(quoted_key_line(key, "' must be zero or more seconds; using 0."));
        t = 0;
    }
    // The cap of one day is silent: 90000 becomes 86400 with no warning.
    dst = std::min(t, 86400.0);
}

void ReadContext::check_range(double& value, double low, double high, double reset, std::string_view what) {
    // NaN compares false with both bounds and would pass the range test below, so it is caught
    // first; infinities are reset here too, not limited.
    if (!std::isfinite(value)) {
        value = reset;
        warn(std::string(": ") + std::string(what) + " is not a number; reset.");
        return;
    }
    if (value < low || value > high) {
        value = value < low ? low : high;
        warn(std::string(": ") + std::string(what) + " is out of range; limited.");
    }
}

void ReadContext::read_two_numbers(const json& obj, const char* key, double& a, double& b) {
    const json* m = field(obj, key);
    if (!m) return;
    if (!json_number_pair(*m, a, b)) warn(std::string(": ") + key + " is not two numbers; the default is used.");
}

void ReadContext::read_three_numbers(const json& obj, const char* key, double& a, double& b, double& c) {
    const json* m = field(obj, key);
    if (!m) return;
    if (m->is_array() && m->size() == 3 && (*m)[0].is_number() && (*m)[1].is_number() && (*m)[2].is_number()) {
        a = (*m)[0].get<double>();
        b = (*m)[1].get<double>();
        c = (*m)[2].get<double>();
        return;
    }
    warn(std::string(": ") + key + " is not three numbers; the default is used.");
}

void ReadContext::read_feed_rect(const json& value, const char* key, int32_t& x, int32_t& y, int32_t& w,
                                 int32_t& h) {
    // Values gather in v first, so a bad fourth entry leaves x, y, w and h as the caller set them.
    int32_t v[4] = {0, 0, 0, 0};
    bool ok = value.is_array() && value.size() == 4;
    for (size_t i = 0; ok && i < 4; ++i) {
        const json& e = value[i];
        // A number written as 100.0 is a float to the JSON library and fails here.
        if (!e.is_number_integer()) {
            ok = false;
            break;
        }
        auto n = json_to_int64(e);
        if (!n || *n < 0 || *n > 16384) {
            ok = false;
            break;
        }
        v[i] = static_cast<int32_t>(*n);
    }
    if (!ok) {
        warn(std::string(": a feed's ") + key + " is not four whole numbers; the whole " +
             (key[0] == 'r' ? "screen" : "output") + " is used.");
        return;
    }
    // A rectangle with no area means the whole and is held as 0,0,0,0, the form the writer leaves
    // out: the show then reads back equal to what was saved.
    if (v[2] <= 0 || v[3] <= 0) v[0] = v[1] = v[2] = v[3] = 0;
    x = v[0];
    y = v[1];
    w = v[2];
    h = v[3];
}

// std::clamp would hand NaN back, hence the finite test; -200 gives -120 and 20 gives 12.
double level_db_value(double db) { return std::isfinite(db) ? std::clamp(db, -120.0, 12.0) : 0.0; }

double fade_out_all_value(double seconds) {
    // Zero is a real time and stays 0, apart from -1 for none; 900 becomes 600.
    if (!std::isfinite(seconds) || seconds < 0) return -1;
    return std::min(seconds, 600.0);
}

bool action_takes_cue(int action) { return action == 1 || action == 9; }

void check_repeated_layer_ids(const CueList& list, std::vector<std::string>& warnings) {
    // One set covers the sounds and videos of the whole list, so a sound and a video sharing an id
    // also clash. Three layers with one id give two warnings, as the first use is silent.
    std::unordered_set<std::string> seen;
    for (const Cue& cue : list.cues) {
        auto visit = [&](const std::string& id, const char* kind) {
            if (id.empty()) return;
            if (!seen.insert(id).second)
                warnings.push_back("Cue " + (cue.number.empty() ? std::string("(no number)") : cue.number) +
                                   ": a " + kind +
                                   " has the same id as a layer of another cue; keys and targets may pick the "
                                   "wrong one.");
        };
        for (const Sound& s : cue.sounds) visit(s.id, "sound");
        for (const Video& v : cue.videos) visit(v.id, "video");
    }
}

void check_layer_end_cues(const std::vector<CueList>& lists, std::vector<std::string>& warnings) {
    for (const CueList& list : lists) {
        for (const Cue& cue : list.cues) {
            std::string label = cue.number.empty() ? std::string("A cue") : "Cue " + cue.number;
            auto visit = [&](const LayerEnd& end, const char* kind, size_t n) {
                // The end cue is sought only in the layer's own list. One that exists but comes
                // earlier passes without a warning here.
                if (end.kind == 1 && list.index_of(end.cue) == -1)
                    warnings.push_back(label + ", " + kind + " " + std::to_string(n) +
                                       ": its end names a cue that is not in the list; it ends with its cue.");
            };
            for (size_t i = 0; i < cue.sounds.size(); ++i) visit(cue.sounds[i].end, "sound", i + 1);
            for (size_t i = 0; i < cue.videos.size(); ++i) visit(cue.videos[i].end, "video", i + 1);
        }
    }
}

}  // namespace vh
