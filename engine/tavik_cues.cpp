/*
 * Turns the Tavik items of the running cues into channel levels per universe and hands them to a
 * shared store. Each tick collects the live items with their gains, drops the runs that ended,
 * sorts the contributions by precedence and blends them, channel by channel, over each fixture's
 * resting values. Fixtures and the channels already used are remembered between ticks, so a
 * fixture keeps its resting values after its items end. Contributions point into the cue list, so
 * they are good only for the tick that built them.
 */
#include "engine/tavik_cues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "devices/project/fixtures.h"
#include "engine/sound_layers.h"
#include "show/layer_values.h"

namespace vh {

namespace {

// One shared empty list stands in for null, so cues_ can be dereferenced everywhere without a
// check.
CueSpecList no_tavik_cues() {
    static const CueSpecList empty = std::make_shared<const std::vector<CueSpec>>();
    return empty;
}

// a / d limited to 0..1; 1 for an empty span.
double ramp(double a, double d) {
    // A fade of no length counts as finished, which also avoids dividing by zero. Otherwise 1 s
    // into a 4 s span gives 0.25.
    if (d <= 0) return 1.0;
    const double f = a / d;
    // Written as a negated test so that not-a-number ends at 0 too, not only negative values.
    if (!(f > 0)) return 0.0;
    return f < 1 ? f : 1.0;
}

// Up or fading out; without a layer record, while the run's own time is not over.
bool item_live(const RunningCue& run, const RunningLayer* layer) {
    // A layer record decides alone when there is one; the run's stopping flag is looked at only
    // without it.
    if (layer)
        return layer->state == LayerState::Playing || layer->state == LayerState::FadingOut;
    return !run.stopping;
}

FixtureKey key_of(const TavikSpec& item) {
    return {static_cast<std::int32_t>(item.universe), static_cast<std::int32_t>(item.address),
            item.is_canvas};
}

// Nearest integer (halves away from zero) limited to 0..top; not-a-number gives 0.
int to_level(double v, int top) {
    // Not-a-number is the one value unequal to itself; it has to be caught before the cast to int,
    // which is undefined for it.
    if (!(v == v)) return 0;
    const double r = std::round(v);
    if (r <= 0) return 0;
    if (r >= top) return top;
    return static_cast<int>(r);
}

}  // namespace

TavikCues::TavikCues() : cues_(no_tavik_cues()), store_(&TavikCueValues::instance()) {}

void TavikCues::set_cues(CueSpecList cues) { cues_ = cues ? std::move(cues) : no_tavik_cues(); }

// No value means the project is not known: every fixture is then accepted and the remembered ones
// stay. An empty list is different, as it drops them all.
void TavikCues::set_project_fixtures(std::optional<std::vector<FixtureKey>> fixtures) {
    project_known_ = fixtures.has_value();
    if (!fixtures) return;
    project_fixtures_ = std::move(*fixtures);
    // in_project searches by halves, so the list must be sorted before the erasures below call it.
    std::sort(project_fixtures_.begin(), project_fixtures_.end());
    // Gone from the project (or patched elsewhere): its slots no longer rest at its values, where
    // the next fixture patched there would be driven by them.
    std::erase_if(fixtures_, [&](const FixtureKey& f) { return !in_project(f); });
    // Forgetting the used channels means that a fixture patched here again later begins at its
    // start values, not its defaults.
    std::erase_if(touched_, [&](const auto& entry) { return !in_project(entry.first); });
}

bool TavikCues::in_project(const FixtureKey& key) const {
    return !project_known_ || std::binary_search(project_fixtures_.begin(), project_fixtures_.end(), key);
}

std::vector<EngineMessage> TavikCues::take_messages() { return std::exchange(messages_, {}); }

void TavikCues::reset() {
    runs_.clear();
    fixtures_.clear();
    touched_.clear();
    levels_.universes.clear();
    // Generation 0 makes the next publish count as a change even if the new universes are as empty
    // as these.
    levels_.generation = 0;
    store_->clear();
}

// The first cue with the id wins. When none matches, the result is null and `index` is left
// untouched.
const CueSpec* TavikCues::find_cue(std::string_view id, int* index) const {
    for (std::size_t i = 0; i < cues_->size(); ++i)
        if ((*cues_)[i].id == id) {
            if (index) *index = static_cast<int>(i);
            return &(*cues_)[i];
        }
    return nullptr;
}

void TavikCues::fade_out_all(double now) {
    for (ItemRun& run : runs_) {
        // A run that is already fading keeps its first start time, so a second call does not make
        // its fade begin again.
        if (run.fade_out_all_at >= 0) continue;
        run.fade_out_all_at = now;
        // The 3 s stay in force when the cue or the item is no longer in the list.
        run.fade_out_all_time = 3.0;
        if (const CueSpec* cue = find_cue(run.cue_id, nullptr))
            for (const TavikSpec& item : cue->taviks)
                if (item.id == run.item_key) run.fade_out_all_time = item.fade_out_all;
    }
}

void TavikCues::tick(const PlaybackStatus& playback, double now) {
    // The runs are built before any is released, so that release_runs can see whether a newer run
    // has taken over an item.
    build_runs(playback, now);
    release_runs(playback);
    // Later entries are blended over earlier ones, so the latest GO wins; within one GO the order
    // is cue position, item start, then place in the cue. An item of GO 7 thus covers one of GO 5
    // on the same channel.
    std::stable_sort(contributions_.begin(), contributions_.end(),
                     [](const Contribution& a, const Contribution& b) {
                         if (a.go_serial != b.go_serial) return a.go_serial < b.go_serial;
                         if (a.cue_index != b.cue_index) return a.cue_index < b.cue_index;
                         if (a.item->start != b.item->start) return a.item->start < b.item->start;
                         return a.item_index < b.item_index;
                     });
    for (const lu::TestHold& hold : holds) {
        const FixtureKey key{hold.universe, hold.address, hold.canvas};
        // A held fixture needs no cue item to be sent. It stays in the set when the hold ends and
        // then goes on at its resting values.
        if (in_project(key)) fixtures_.insert(key);
    }
    publish(build_universes());
}

void TavikCues::build_runs(const PlaybackStatus& playback, double now) {
    contributions_.clear();
    std::size_t next_run = 0;
    for (const RunningCue& s : playback.running) {
        int cue_index = 0;
        const CueSpec* c = find_cue(s.cue_id, &cue_index);
        if (!c || c->taviks.empty()) continue;
        for (std::size_t k = 0; k < c->taviks.size(); ++k) {
            const TavikSpec& item = c->taviks[k];
            const RunningLayer* layer = s.find_layer_or_video(item.id);
            // The small tolerance lets an item start on its frame when rounding leaves the elapsed
            // time a hair short, such as 1.9999999999 for a start at 2.
            if (!item_live(s, layer) || s.state != run_running || s.elapsed < item.start - 1e-9)
                continue;

            // A changed generation means that the layer began anew within the same run: the item
            // is announced again and its fade-out start is cleared.
            const std::int32_t generation = layer ? layer->generation : 0;
            // Items come in the same order every frame, and their runs were made in it: the
            // next run is nearly always the one after the last found.
            auto same = [&](const ItemRun& r) {
                return r.run_serial == s.run_serial && r.item_key == item.id && r.cue_id == s.cue_id;
            };
            auto it = next_run < runs_.size() && same(runs_[next_run])
                          ? runs_.begin() + static_cast<std::ptrdiff_t>(next_run)
                          : std::find_if(runs_.begin(), runs_.end(), same);
            bool fresh = false;
            if (it == runs_.end()) {
                runs_.push_back({s.cue_id, item.id, s.run_serial, generation, -1, 3.0, -1, false});
                // push_back may move the vector's storage, so the iterator is taken again and the
                // reference below is bound only afterwards.
                it = runs_.end() - 1;
                fresh = true;
            } else if (it->layer_generation != generation) {
                it->layer_generation = generation;
                fresh = true;
            }
            ItemRun& run = *it;
            next_run = static_cast<std::size_t>(it - runs_.begin()) + 1;
            if (fresh) {
                run.fade_out_from = -1;
                if (item.universe > 0) {
                    say(false, cue_spec_label(*c) + ": " + describe_item(item) + ".");
                    run.announced = true;
                } else if (!run.announced) {
                    // Universe 0 marks an item without a fixture. The announced flag keeps this
                    // warning to one per run, even when the layer's generation changes.
                    say(true, cue_spec_label(*c) + ": " + item.name +
                                  " is not in the show's Lucimesh project; the Tavik item sets nothing.");
                    run.announced = true;
                }
            }
            if (item.universe == 0) continue;

            const double t = s.elapsed - item.start;
            double gain = 1;
            bool fading = false;
            if (layer) {
                // A layer that came back in rises from 0 again, over its own return fade or, if
                // that is negative, over the item's fade.
                if (layer->back_at >= 0)
                    gain = ramp(s.elapsed - layer->back_at,
                                layer->back_fade >= 0 ? layer->back_fade : item.fade);
                if (layer->state == LayerState::FadingOut) {
                    // Places the fade's start on the engine clock, counting the part already gone.
                    // At now 100, with elapsed 12 and fade_start 11.5, it is 99.5, so both ways of
                    // measuring below begin at 0.5 s and the level does not jump.
                    if (run.fade_out_from < 0) run.fade_out_from = now - (s.elapsed - layer->fade_start);
                    const double x = pause_keeps_fading ? now - run.fade_out_from
                                                        : s.elapsed - layer->fade_start;
                    gain *= 1 - curve_at(layer->fade_curve, ramp(x, layer->fade_time));
                    fading = true;
                } else {
                    run.fade_out_from = -1;
                }
            } else {
                // Without a layer record the fade-out is worked out backwards from the cue's end.
                // Both fades multiply: with 1 s left, a crossfade of 4 s and an item fade of 2 s
                // give 0.25 x 0.5 = 0.125.
                if (!s.until_stopped && !s.end_pending && s.end_time > 0) {
                    const double left = s.end_time - s.elapsed;
                    if (c->crossfade_out > 0) {
                        gain *= ramp(left, c->crossfade_out);
                        fading = c->crossfade_out > left;
                    }
                    if (item.fade_out > 0) {
                        gain *= ramp(left, item.fade_out);
                        if (item.fade_out > left) fading = true;
                    }
                }
                run.fade_out_from = -1;
            }
            // Runs on engine time, not the cue's clock, and multiplies with whatever fade is
            // already under way.
            if (run.fade_out_all_at >= 0) {
                gain *= 1 - ramp(now - run.fade_out_all_at, run.fade_out_all_time);
                fading = true;
            }
            // The level includes the item's fade-in, the gain does not. Blending uses the gain,
            // because each channel works out its own fade-in there; the level only decides when
            // channels count as used.
            const double level = fade_gain(t, item.in_at, item.in_at + item.fade, item.curve) * gain;
            contributions_.push_back({&item, level, gain, static_cast<std::uint32_t>(s.go_serial),
                                      cue_index, k, fading, t, key_of(item)});
            // The fixture stays in the set after the item ends, so its resting values go on being
            // published.
            fixtures_.insert(key_of(item));
        }
    }
}

// Drops each run whose cue is gone, runs under another serial or no longer has the item live, and
// reports it. A run that is merely not contributing this tick is kept while its item is live.
void TavikCues::release_runs(const PlaybackStatus& playback) {
    for (std::size_t i = 0; i < runs_.size();) {
        const ItemRun& r = runs_[i];
        const RunningCue* s = nullptr;
        for (const RunningCue& x : playback.running)
            if (x.cue_id == r.cue_id) {
                s = &x;
                break;
            }
        const CueSpec* c = find_cue(r.cue_id, nullptr);
        if (s && c && s->run_serial == r.run_serial && item_live(*s, s->find_layer_or_video(r.item_key))) {
            ++i;
            continue;
        }
        if (c) {
            // The newer run is already in the list if its item has begun, since build_runs ran
            // earlier in this tick.
            const bool superseded = std::any_of(runs_.begin(), runs_.end(), [&](const ItemRun& o) {
                return o.cue_id == r.cue_id && o.item_key == r.item_key && o.run_serial != r.run_serial;
            });
            for (const TavikSpec& item : c->taviks) {
                if (item.id != r.item_key || item.universe == 0) continue;
                say(false, cue_spec_label(*c) + ": " + item.name +
                               (superseded ? ": its earlier run gives way to this GO's (it stays up)."
                                           : " released."));
            }
        }
        // The index is not advanced, because the next run moves into this place. `r` must not be
        // used after this line.
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

std::map<std::int32_t, TavikUniverse> TavikCues::build_universes() {
    std::map<std::int32_t, TavikUniverse> universes;
    std::vector<double> v;
    std::vector<bool> driven;
    // The contributions grouped by fixture, each group still in precedence order; the fixtures
    // are walked in the same order, so each fixture finds its own at once.
    by_fixture_.resize(contributions_.size());
    // Indices are sorted instead of the contributions; the stable sort keeps the precedence order
    // within each fixture.
    for (std::size_t i = 0; i < by_fixture_.size(); ++i) by_fixture_[i] = i;
    std::stable_sort(by_fixture_.begin(), by_fixture_.end(), [&](std::size_t a, std::size_t b) {
        return contributions_[a].fixture < contributions_[b].fixture;
    });
    std::size_t group = 0;
    for (const FixtureKey& f : fixtures_) {
        while (group < by_fixture_.size() && contributions_[by_fixture_[group]].fixture < f) ++group;
        std::size_t group_end = group;
        while (group_end < by_fixture_.size() && contributions_[by_fixture_[group_end]].fixture == f) ++group_end;
        const int n = tavikfix::footprint(f.is_canvas);
        // Written so that an address near the top of its type cannot overflow.
        if (f.universe < 1 || f.address < 1 || f.address > 512 - n + 1) continue;
        // Created only after the address check, so a fixture that does not fit adds no empty
        // universe.
        TavikUniverse& u = universes[f.universe];
        std::vector<bool>& touched = touched_[f];
        // Channels count from 1, so entry 0 is unused here and in the two vectors below.
        touched.resize(static_cast<std::size_t>(n) + 1, false);
        // Address and channel both count from 1 and the array from 0: address 10, channel 3 is
        // index 11.
        auto slot = [&](int c) { return static_cast<std::size_t>(f.address + c - 2); };
        auto info = [&](int c) { return tavikfix::channel(f.is_canvas, c); };
        auto is_fine = [&](int c) {
            const tavikfix::Channel* ch = info(c);
            return ch && ch->fine;
        };
        auto is_wide = [&](int c) {
            const tavikfix::Channel* ch = info(c);
            return ch && ch->wide;
        };
        auto rest = [&](int c) -> int {
            // A fine channel follows the channel before it, so both halves of a wide value change
            // from start value to default together.
            const int owner = is_fine(c) && c > 1 ? c - 1 : c;
            return touched[static_cast<std::size_t>(owner)]
                       ? static_cast<int>(tavikfix::default_value(f.is_canvas, c))
                       : tavikfix::start_value(f.is_canvas, c);
        };

        v.assign(static_cast<std::size_t>(n) + 1, 0.0);
        driven.assign(static_cast<std::size_t>(n) + 1, false);
        for (int c = 1; c <= n; ++c) {
            u.idle[slot(c)] = static_cast<std::int16_t>(rest(c));
            // A wide channel is blended as one 16-bit number: 128 with fine 0 is 32768. The test c
            // < n keeps c + 1 inside the fixture.
            v[static_cast<std::size_t>(c)] =
                is_wide(c) && c < n ? rest(c) * 256.0 + rest(c + 1) : static_cast<double>(rest(c));
        }

        for (std::size_t g = group; g < group_end; ++g) {
            const Contribution& x = contributions_[by_fixture_[g]];
            const TavikSpec& item = *x.item;
            for (const ChannelLevel& l : item.levels) {
                const int c = l.channel;
                if (c < 1 || c > n) continue;
                double& value = v[static_cast<std::size_t>(c)];
                const tavikfix::Channel* ch = info(c);
                if (ch && ch->snaps) {
                    // Snapping channels are not blended. The item's value holds until a fade-out
                    // reaches gain 0, and then the value beneath shows again. A gain of 0 without
                    // a fade-out still sets it.
                    if (x.gain > 0 || !x.fading)
                        value = item.keys.empty()
                                    ? l.value
                                    : tavik_channel_at(item.keys, c, l.value, true, x.time_in_item, item.curve);
                } else {
                    auto value_at = [&](double tau) {
                        return item.keys.empty()
                                   ? static_cast<double>(l.value)
                                   : tavik_channel_at(item.keys, c, l.value, false, tau, item.curve);
                    };
                    // While the time `e` lies ahead, the channel heads straight for the value it
                    // will have at `e`, its weight growing from in_at on; from `e` on it follows
                    // its keys at full weight.
                    const double e = next_tavik_key_time(item.keys, c, item.in_at, item.fade);
                    double target = 0, w = 1;
                    if (e > x.time_in_item) {
                        target = value_at(e);
                        w = fade_gain(x.time_in_item, item.in_at, e, item.curve);
                    } else {
                        target = value_at(x.time_in_item);
                    }
                    // Blends from what lower precedence left: 100 beneath, target 200, weight 0.5
                    // and gain 0.5 give 125. As the gain falls to 0, the value beneath comes back.
                    value = value + (target - value) * w * x.gain;
                }
                driven[static_cast<std::size_t>(c)] = true;
            }
        }
        // Holds come after all contributions and replace their values without any fade. They do
        // not mark channels as used, so a hold by itself does not change where a channel rests.
        for (const lu::TestHold& hold : holds) {
            if (!(FixtureKey{hold.universe, hold.address, hold.canvas} == f)) continue;
            for (const auto& [c, value] : hold.values) {
                if (c < 1 || c > n) continue;
                v[static_cast<std::size_t>(c)] = value;
                driven[static_cast<std::size_t>(c)] = true;
            }
        }
        // Channels an item has set fully (or was fading while it set them) rest at their
        // defaults from the next frame on.
        for (std::size_t g = group; g < group_end; ++g) {
            const Contribution& x = contributions_[by_fixture_[g]];
            // The margin below 1 absorbs rounding in the fade product. The marks last until reset
            // or until the fixture leaves the project.
            if (!(x.level >= 0.999999999 || x.fading)) continue;
            for (const ChannelLevel& l : x.item->levels)
                if (l.channel >= 1 && l.channel <= n) touched[static_cast<std::size_t>(l.channel)] = true;
        }
        for (int c = 1; c <= n; ++c) {
            // Undriven channels get only their idle value, set above, and no level.
            if (!driven[static_cast<std::size_t>(c)]) continue;
            if (is_wide(c) && c < n) {
                const int w = to_level(v[static_cast<std::size_t>(c)], 65535);
                u.levels[slot(c)] = static_cast<std::int16_t>(w >> 8);
                // The low byte goes to the fine channel unless that one is driven itself and
                // writes its own value on its turn. For example, 40000 splits into 156 and 64.
                if (!driven[static_cast<std::size_t>(c) + 1])
                    u.levels[slot(c) + 1] = static_cast<std::int16_t>(w & 255);
            } else {
                u.levels[slot(c)] = static_cast<std::int16_t>(to_level(v[static_cast<std::size_t>(c)], 255));
            }
        }
    }
    return universes;
}

void TavikCues::publish(std::map<std::int32_t, TavikUniverse>&& universes) {
    // Must be compared before the move below overwrites the levels of the last tick.
    const bool changed = universes != levels_.universes;
    levels_.universes = std::move(universes);
    if (changed || levels_.generation == 0) {
        ++levels_.generation;
        unpublished_ = true;
    }
    // When the store does not take the levels, the flag stays set and the next tick tries again
    // with its newest levels, even if nothing changed in between.
    if (unpublished_ && store_->try_publish(levels_)) unpublished_ = false;
}

std::string TavikCues::describe_item(const TavikSpec& item) {
    std::string text = item.name + ":";
    if (item.levels.empty()) text += " nothing set";
    bool first = true;
    for (const ChannelLevel& l : item.levels) {
        text += first ? " " : ", ";
        first = false;
        const tavikfix::Channel* ch = tavikfix::channel(item.is_canvas, l.channel);
        // A channel missing from the fixture's table is still listed, by number and raw value.
        if (!ch) {
            text += "channel " + std::to_string(l.channel) + " " + std::to_string(l.value);
            continue;
        }
        if (item.is_canvas && ch->layer > 0) text += "Layer " + std::to_string(ch->layer) + " ";
        text += ch->name;
        // Channels 2 and 3 of a fixture that is no canvas are put into words. Elsewhere wide and
        // snapping channels show the raw number and the rest a rounded percentage, so 128 reads 50
        // %.
        if (!item.is_canvas && l.channel == 2)
            text += " " + tavikfix::mode_text(l.value);
        else if (!item.is_canvas && l.channel == 3)
            text += " " + tavikfix::canvas_assignment_text(l.value);
        else if (ch->wide || ch->snaps)
            text += " " + std::to_string(l.value);
        else
            text += " " + std::to_string(static_cast<long>(std::round(l.value * 100.0 / 255.0))) + " %";
    }
    if (item.fade > 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "; fade %.1f s", item.fade);
        text += buf;
    }
    return text;
}

}  // namespace vh
