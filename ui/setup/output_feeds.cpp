/*
 * Edits and draws which screens each output shows, through feeds that take a region of a screen's
 * picture and land it on a place on the output. The drawing functions run each frame for an
 * output's list or for a screen's "Shown by" list, and both go through the same row and editor.
 * Changes are made on copies of the host's records and handed back through set_feeds, set_feed or
 * remove_feed, then looked up again by output number, because a change may move those records. A
 * rectangle of all zeros means the whole screen or the whole output, and a size of 0 by 0 means
 * the size is not known. Which feed is being edited, what is typed into it and the split choices
 * live in two function statics that outlast the frame.
 */
#include "ui/setup/output_feeds.h"

#include "app/log.h"
#include "show/show.h"
#include "stage/stage.h"
#include "ui/kit/confirm.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace vh {

namespace {

constexpr uint32_t warning_colour = ui::rgba(0xFFE1AE);
const char* const no_screen_name = "(a screen no longer on the stage)";

// Writes x, y, width, height in the order of the editor's field captions. The editor's buffer of
// eight holds the region in 0..3 and the place in 4..7.
void put_rect(int32_t* to, const FeedRect& r) {
    to[0] = r.x;
    to[1] = r.y;
    to[2] = r.width;
    to[3] = r.height;
}

// A part keeps x and y as typed and at least 1 pixel across and down; a whole stays all 0.
FeedRect typed_rect(const FeedRect& current, const int32_t* typed) {
    // The minimum of 1 matters because clamp_feed_rect reads a width or height of 0 as "whole":
    // typing 0 into Width would otherwise turn a part into the whole screen or output.
    if (current.is_whole()) return FeedRect{};
    return FeedRect{typed[0], typed[1], std::max(typed[2], 1), std::max(typed[3], 1)};
}

// The comparisons are strict, so rectangles that only share an edge do not overlap. A feed over x
// 0..640 and one starting at x 640 can sit side by side, which the search in lay_out_equal_strips
// relies on.
bool overlaps(const FeedRect& a, const FeedRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The text is joined straight onto the output's name, so callers begin it with their own
// punctuation, such as ": ".
void log_output_line(const OutputHost::Output& output, const std::string& text, bool warning = false) {
    std::string line = output_name(output) + text;
    if (warning)
        Log::get().warn("Outputs", line);
    else
        Log::get().info("Outputs", line);
}

}  // namespace

// One state for the whole program, so at most one feed is open for editing at a time. It names the
// feed by output number and index, not by pointer, so whatever removes a feed before it in the
// list must shift the index, as remove_copied_feed does.
FeedEditState& feed_edit_state() {
    static FeedEditState state;
    return state;
}

// Shared by the split popup of every screen: the parts, direction and overlap last chosen for one
// screen are offered again for the next.
SplitSettings& split_settings() {
    static SplitSettings settings;
    return settings;
}

// Returns true when it changed something. A rectangle with no width or height becomes all zeros,
// the form that stands for "whole", and counts as a change only if some value was not 0 already.
bool clamp_feed_rect(int32_t& x, int32_t& y, int32_t& w, int32_t& h, int32_t area_w, int32_t area_h) {
    if (w <= 0 || h <= 0) {
        const bool changed = x != 0 || y != 0 || w != 0 || h != 0;
        x = y = w = h = 0;
        return changed;
    }
    // With the area's size unknown there is nothing to clamp to, so the values stay as they are.
    // This also keeps std::clamp from getting an upper bound below its lower one.
    if (area_w <= 0 || area_h <= 0) return false;
    const int32_t x0 = x, y0 = y, w0 = w, h0 = h;
    // The corner is pulled in first, to at most the last pixel, so at least 1 pixel is left for
    // the size. In an area 1920 wide, x 1900 with width 200 keeps its x and is cut to width 20; x
    // 2000 with width 100 becomes x 1919, width 1.
    x = std::clamp(x, 0, area_w - 1);
    y = std::clamp(y, 0, area_h - 1);
    w = std::clamp(w, 1, area_w - x);
    h = std::clamp(h, 1, area_h - y);
    return x != x0 || y != y0 || w != w0 || h != h0;
}

// Sizes of 0 leave the matching rectangle untouched, so a feed whose screen is gone or whose
// output has no display keeps its numbers.
void keep_feed_inside(OutputFeed& feed, int32_t screen_w, int32_t screen_h, int32_t output_w, int32_t output_h,
                      std::vector<std::string>* messages) {
    FeedRect& r = feed.region;
    // The clamp stands before the test of `messages`, so the feed is corrected even when the
    // caller passes null and wants no text.
    if (clamp_feed_rect(r.x, r.y, r.width, r.height, screen_w, screen_h) && messages)
        messages->push_back("its region was kept inside the screen");
    FeedRect& p = feed.place;
    if (clamp_feed_rect(p.x, p.y, p.width, p.height, output_w, output_h) && messages)
        messages->push_back("its place was kept inside the output");
}

// Finds a place for one more feed and may rewrite the places already in `feeds`, so the caller
// must store the whole list, not only the new feed. `sizes` runs parallel to `feeds` and gives
// each one's own pixel size, 0 where unknown. With no feeds yet, or an output of unknown size, it
// returns a default result and changes nothing.
StripPlace lay_out_equal_strips(std::vector<OutputFeed>& feeds, const std::vector<std::pair<int32_t, int32_t>>& sizes,
                                int32_t new_w, int32_t new_h, int32_t output_w, int32_t output_h) {
    StripPlace result;
    if (feeds.empty() || output_w <= 0 || output_h <= 0) return result;
    const int32_t W = output_w, H = output_h;
    // A feed covering the whole output would leave no room, so it first shrinks to its own size at
    // the top left corner, cut to the output. A 640 by 360 feed on a 1920 by 1080 output becomes
    // 0, 0, 640, 360; an unknown size keeps the full width or height.
    for (size_t i = 0; i < feeds.size(); ++i) {
        if (!feeds[i].place_is_whole()) continue;
        const int32_t cw = i < sizes.size() ? sizes[i].first : 0;
        const int32_t ch = i < sizes.size() ? sizes[i].second : 0;
        feeds[i].place = FeedRect{0, 0, cw > 0 ? std::min(W, cw) : W, ch > 0 ? std::min(H, ch) : H};
    }
    // The new feed is cut to the output as well, so one larger than the output can still be tried
    // at the corner.
    const int32_t nw = std::min(W, std::max(new_w, 1));
    const int32_t nh = std::min(H, std::max(new_h, 1));
    // Edges summed in 64 bits: places come from the show file and may be large.
    std::vector<int64_t> xs{0}, ys{0};
    // Only 0 and the right and bottom edges of existing feeds are tried as corners, since a feed
    // packed up and to the left touches one of them on each axis.
    for (const OutputFeed& f : feeds) {
        xs.push_back(int64_t(f.place.x) + f.place.width);
        ys.push_back(int64_t(f.place.y) + f.place.height);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    // Rows are tried from the top and each from the left, and the first free spot wins. With one
    // feed at 0, 0, 640, 360 and another of that size to add, corner 0, 0 overlaps and corner 640,
    // 0 is taken.
    for (int64_t y : ys) {
        for (int64_t x : xs) {
            if (x + nw > W || y + nh > H) continue;
            const FeedRect candidate{int32_t(x), int32_t(y), nw, nh};
            bool free = true;
            for (const OutputFeed& f : feeds)
                if (overlaps(candidate, f.place)) {
                    free = false;
                    break;
                }
            if (free) {
                result.place = candidate;
                return result;
            }
        }
    }
    // Nothing fits, so the n feeds and the new one share the width as n + 1 full-height strips,
    // replacing places that were set by hand. Each edge is computed from k rather than by adding
    // up a rounded width, so strips meet without gaps: width 1000 with two feeds gives 0..333,
    // 333..666 and 666..1000 for the new one.
    const int64_t n = int64_t(feeds.size());
    for (int64_t k = 0; k < n; ++k) {
        const int64_t x0 = k * W / (n + 1), x1 = (k + 1) * W / (n + 1);
        feeds[size_t(k)].place = FeedRect{int32_t(x0), 0, int32_t(x1 - x0), H};
    }
    const int64_t last = n * W / (n + 1);
    result.place = FeedRect{int32_t(last), 0, int32_t(W - last), H};
    // Tells the caller that existing feeds were moved, so that it can warn about it.
    result.strips = true;
    return result;
}

// Cuts a screen into equal strips, left to right when `across`, otherwise top to bottom, each
// sharing `overlap` pixels with its neighbour. Only the region is set. Parts are held to 1..16,
// and a screen without length in that direction gives an empty list.
std::vector<OutputFeed> split_screen_strips(const std::string& screen_id, int32_t screen_w, int32_t screen_h, int parts,
                                            bool across, int32_t overlap) {
    std::vector<OutputFeed> strips;
    const int64_t n = std::clamp(parts, 1, 16);
    const int64_t L = across ? screen_w : screen_h;
    if (L <= 0) return strips;
    // An overlap larger than one plain part is cut to it. Four parts of a 1920 pixel screen allow
    // at most 480.
    const int64_t v = std::clamp<int64_t>(overlap, 0, std::max<int64_t>(L / n, 0));
    for (int64_t i = 0; i < n; ++i) {
        // Starts are spread over L - v and each strip runs v past the next one's start. For L
        // 1920, two parts and overlap 100, the strips are 0..1010 and 910..1920: both 1010 long,
        // sharing 100 pixels, the last ending exactly on the screen's edge. The products are
        // 64-bit so that large sizes do not overflow.
        const int64_t s = i * (L - v) / n;
        const int64_t e = v + (i + 1) * (L - v) / n;
        const int32_t length = int32_t(std::min(L, e) - s);
        OutputFeed f;
        f.screen = screen_id;
        f.region = across ? FeedRect{int32_t(s), 0, length, screen_h} : FeedRect{0, int32_t(s), screen_w, length};
        strips.push_back(f);
    }
    return strips;
}

std::string describe_feed_region(const OutputFeed& feed) {
    char region[96], place[96];
    if (feed.region_is_whole())
        std::snprintf(region, sizeof region, "whole screen");
    else
        std::snprintf(region, sizeof region, "x %d y %d %d\u00d7%d", feed.region.x, feed.region.y, feed.region.width,
                      feed.region.height);
    if (feed.place_is_whole())
        std::snprintf(place, sizeof place, "whole output");
    else
        std::snprintf(place, sizeof place, "at %d,%d %d\u00d7%d", feed.place.x, feed.place.y, feed.place.width,
                      feed.place.height);
    return std::string(region) + " \u2192 " + place;
}

// An output that shows the screen through several feeds is listed once. The pointers go into
// `outputs`, which stays unchanged for the length of the call, and the stable sort keeps the given
// order among equal ids.
std::vector<std::string> list_outputs(const std::vector<OutputConfig>& outputs, const std::string& screen_id) {
    std::vector<const OutputConfig*> showing;
    for (const OutputConfig& o : outputs)
        if (std::any_of(o.feeds.begin(), o.feeds.end(), [&](const OutputFeed& f) { return f.screen == screen_id; }))
            showing.push_back(&o);
    std::stable_sort(showing.begin(), showing.end(),
                     [](const OutputConfig* a, const OutputConfig* b) { return a->id < b->id; });
    std::vector<std::string> labels;
    for (const OutputConfig* o : showing) {
        labels.emplace_back();
        append_output_label(labels.back(), o->id, o->pixel_name);
    }
    return labels;
}

// Adds to the end of `text` and keeps what it already holds.
void append_output_label(std::string& text, int32_t id, const std::string& pixel_name) {
    char number[16];
    // std::to_chars writes no terminating zero, so the digits are appended as a range up to `end`.
    // Sixteen bytes hold any 32-bit number with its sign.
    const auto end = std::to_chars(number, number + sizeof number, id).ptr;
    text.append("Output ").append(number, end);
    // Only pixel outputs have names of their own.
    if (!pixel_name.empty()) text.append(" (").append(pixel_name).append(")");
}

// A pixel output carries its own size; any other takes the size of the display it is keyed to. A
// missing output or display gives 0 by 0, which callers must treat as "not known" and not as an
// empty area.
std::pair<int32_t, int32_t> output_size(const OutputHost& host, int32_t number) {
    const OutputHost::Output* o = host.find_output(number);
    if (!o) return {0, 0};
    if (o->is_pixel) return {o->pixel_width, o->pixel_height};
    const int d = host.find_display(o->display_key);
    if (d < 0 || size_t(d) >= host.displays().size()) return {0, 0};
    return {host.displays()[size_t(d)].width, host.displays()[size_t(d)].height};
}

std::string output_name(const OutputHost::Output& output) {
    return (output.is_pixel ? "Pixel output " : "Output ") + std::to_string(output.number);
}

// Returns a placeholder when the screen is gone, so a feed that outlived its screen can still be
// listed, logged and removed.
std::string feed_screen_name(const Stage& stage, const OutputFeed& feed) {
    const Screen* s = stage.find_screen(feed.screen);
    return s ? s->name : no_screen_name;
}

// The feed is passed in rather than read from the host, so this works before a removal as well as
// after a change.
void log_feed_change(const OutputHost::Output& output, const Stage& stage, const OutputFeed& feed, const char* verb) {
    Log::get().info("Outputs", output_name(output) + " " + verb + " " + feed_screen_name(stage, feed) + ": " +
                                   describe_feed_region(feed) + ".");
}

// Adds the whole screen to the output. The first feed covers the whole output; from the second on,
// lay_out_equal_strips picks the place and may shrink or move the others. An unknown screen id
// does nothing.
void add_screen_to_output(OutputHost& host, const Stage& stage, const OutputHost::Output& output,
                          const std::string& screen_id) {
    const Screen* screen = stage.find_screen(screen_id);
    if (!screen) return;
    const OutputHost::Output record = output;  // the host may move its records when it changes
    const auto [W, H] = output_size(host, record.number);
    std::vector<OutputFeed> feeds = record.feeds;
    // A feed's own size is that of its region, or of its screen when it takes all of it. A feed
    // whose screen is gone gets 0 by 0, which the layout reads as unknown.
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const OutputFeed& f : feeds) {
        if (!f.region_is_whole())
            sizes.emplace_back(f.region.width, f.region.height);
        else if (const Screen* s = stage.find_screen(f.screen))
            sizes.emplace_back(s->pixels_across, s->pixels_down);
        else
            sizes.emplace_back(0, 0);
    }
    const StripPlace laid = lay_out_equal_strips(feeds, sizes, screen->pixels_across, screen->pixels_down, W, H);
    OutputFeed added;
    added.screen = screen_id;
    added.place = laid.place;
    feeds.push_back(added);
    const size_t count = feeds.size();
    // The full list goes back in one call because the layout may have changed earlier feeds too.
    // `record` still holds the output as it was before and is used below for its name only.
    host.set_feeds(record.number, std::move(feeds));
    log_feed_change(record, stage, added, "now shows");
    if (laid.strips)
        log_output_line(record, ": no room for it at its size, so its " + std::to_string(count) +
                                    " feeds are laid out as equal strips across it. Edit each to match the processor.");
}

void remove_copied_feed(OutputHost& host, const Stage& stage, const OutputHost::Output& output, int32_t index,
                        const OutputFeed& feed) {
    // The question may have been answered after the list changed: remove the feed that was
    // asked about, wherever it now is, and nothing when it has gone.
    const OutputHost::Output* now = host.find_output(output.number);
    if (!now) return;
    int32_t at = -1;
    // The asked-about index is checked first, so that among identical feeds the one clicked is
    // removed. Only if that slot now holds something else is the list searched for an equal feed.
    if (index >= 0 && size_t(index) < now->feeds.size() && now->feeds[size_t(index)] == feed) {
        at = index;
    } else {
        for (size_t i = 0; i < now->feeds.size(); ++i)
            if (now->feeds[i] == feed) {
                at = int32_t(i);
                break;
            }
    }
    if (at < 0) return;
    log_feed_change(output, stage, feed, "no longer shows");
    FeedEditState& edit = feed_edit_state();
    // Keeps the open editor on its own feed. Removing feed 1 while feed 3 is edited moves the edit
    // to index 2; removing the edited feed closes the editor, which would otherwise open on the
    // feed that slides into its slot.
    if (edit.output == output.number) {
        if (edit.index == at)
            edit.clear();
        else if (edit.index > at)
            --edit.index;
    }
    host.remove_feed(output.number, at);
}

// Gives each strip to the next output that does not show this screen yet and returns how many were
// placed. An output showing other screens counts as free: its feeds stay and the strip is appended
// after them.
int split_screen_onto_outputs(OutputHost& host, const Stage& stage, const std::string& screen_id, int parts,
                              bool across, int32_t overlap) {
    const Screen* screen = stage.find_screen(screen_id);
    if (!screen) return 0;
    // Numbers are collected before anything is changed, since set_feeds may move the records that
    // a loop over host.outputs() would be walking.
    std::vector<int32_t> free;
    for (const OutputHost::Output& o : host.outputs())
        if (std::none_of(o.feeds.begin(), o.feeds.end(), [&](const OutputFeed& f) { return f.screen == screen_id; }))
            free.push_back(o.number);
    const std::vector<OutputFeed> strips =
        split_screen_strips(screen_id, screen->pixels_across, screen->pixels_down, parts, across, overlap);
    int placed = 0;
    for (size_t i = 0; i < strips.size() && i < free.size(); ++i) {
        const OutputHost::Output* o = host.find_output(free[i]);
        if (!o) continue;
        const OutputHost::Output record = *o;
        std::vector<OutputFeed> feeds = record.feeds;
        feeds.push_back(strips[i]);
        host.set_feeds(record.number, std::move(feeds));
        log_feed_change(record, stage, strips[i], "now shows");
        ++placed;
    }
    if (placed < parts)
        Log::get().warn("Outputs", screen->name + " split into " + std::to_string(parts) + ", but only " +
                                       std::to_string(placed) +
                                       " output(s) were free; add outputs and split again for the rest.");
    return placed;
}

// ---- Drawing ----

void draw_output_screens(OutputHost& host, const Stage& stage, int32_t number) {
    const OutputHost::Output* output = host.find_output(number);
    if (!output) return;
    if (stage.screens.empty() && output->feeds.empty()) return;
    ui::section_caption("Screens");
    ui::text_wrapped_colored(ui::pal::muted, output->feeds.empty()
                                                 ? "None yet: it shows the layers aimed straight at it."
                                                 : "Over the layers aimed straight at it, in this order:");
    // The output is looked up afresh for each row, because a button in the row before may have
    // changed the host. When a row reports false, its feed list can no longer be relied on and the
    // rest is left to the next frame.
    for (size_t i = 0;; ++i) {
        output = host.find_output(number);
        if (!output || i >= output->feeds.size()) break;
        const std::string label = "Screen \u203a " + feed_screen_name(stage, output->feeds[i]);
        if (!draw_feed_row(host, stage, *output, int32_t(i), label)) return;
    }
    if (stage.screens.empty()) return;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (ImGui::BeginCombo("##add_screen", "+ Add screen", ImGuiComboFlags_NoArrowButton)) {
        for (const Screen& s : stage.screens) {
            // ImGui hides what follows "##" but uses it for the item's identity, so two screens
            // with the same name remain separate entries.
            const std::string id = s.name + "##" + s.id;
            if (ImGui::Selectable(id.c_str(), false)) {
                if (const OutputHost::Output* o = host.find_output(number)) add_screen_to_output(host, stage, *o, s.id);
            }
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ui::tooltip(
            "Show a screen's picture on this output. The first takes the whole output; more go into the next free part, "
            "at their own size (an LED processor driving several screens). Edit a row to change what it takes or where "
            "it lands.");
}

// Draws one feed with its Edit and remove buttons, and the editor below when it is open. Returns
// false when the index is out of range or removal was asked for; the caller must then stop walking
// the list.
bool draw_feed_row(OutputHost& host, const Stage& stage, const OutputHost::Output& output, int32_t index,
                   const std::string& label) {
    if (index < 0 || size_t(index) >= output.feeds.size()) return false;
    // Copies, because the buttons and the editor below can change the host while `output` refers
    // to one of its records.
    const OutputFeed feed = output.feeds[size_t(index)];
    const OutputHost::Output record = output;
    const bool on_stage = stage.find_screen(feed.screen) != nullptr;
    const std::string screen_name = feed_screen_name(stage, feed);
    ImGui::PushID(index);
    ui::text_coloured(on_stage ? ui::pal::text : warning_colour, label + "   " + describe_feed_region(feed));
    if (ImGui::IsItemHovered()) {
        char tip[512];
        std::snprintf(tip, sizeof tip, "Takes %s of %s's picture and lands it on %s of %s.",
                      feed.region_is_whole() ? "all" : "a region", screen_name.c_str(),
                      feed.place_is_whole() ? "all" : "a part", output_name(record).c_str());
        ui::tooltip(tip);
    }
    FeedEditState& edit = feed_edit_state();
    const bool editing = edit.names(record.number, index);
    ImGui::SameLine();
    if (ImGui::SmallButton(editing ? "Done" : "Edit")) {
        // Clearing first closes this row's editor or that of any other row and drops half-typed
        // values; the new row is then opened only if it was not the open one.
        edit.clear();
        if (!editing) {
            edit.output = record.number;
            edit.index = index;
        }
    }
    ImGui::SameLine();
    const bool remove = ImGui::SmallButton("\u00d7");
    if (ImGui::IsItemHovered()) ui::tooltip("Remove this feed.");
    if (remove) {
        // The question may be answered in a later frame, so the output record and the feed are
        // captured by value, and only the long-lived host and stage by pointer.
        OutputHost* host_ptr = &host;
        const Stage* stage_ptr = &stage;
        // The stage is the controller's show, which outlives any question asked in this frame.
        run_with_confirm("the feed of " + screen_name + " on " + output_name(record),
                         [host_ptr, stage_ptr, record, index, feed] {
                             remove_copied_feed(*host_ptr, *stage_ptr, record, index, feed);
                         },
                         false);
        // The ID pushed above must be popped on this early way out too, or ImGui's ID stack would
        // be left unbalanced.
        ImGui::PopID();
        return false;
    }
    if (!on_stage)
        ui::text_wrapped_colored(warning_colour,
                                 "That screen is not on the stage, so this feed shows nothing. Remove it or bring the "
                                 "screen back.");
    // Asked again instead of using `editing`, so a click on Edit or Done takes effect in this same
    // frame.
    if (feed_edit_state().names(record.number, index)) draw_feed_editor(host, stage, record, index);
    ImGui::PopID();
    return true;
}

// Edits one feed. The two switches apply at once, while the number fields apply only when one is
// left after an edit. `feed` stays the copy taken here, so fields follow a switch from the next
// frame on.
void draw_feed_editor(OutputHost& host, const Stage& stage, const OutputHost::Output& output, int32_t index) {
    if (index < 0 || size_t(index) >= output.feeds.size()) return;
    const OutputHost::Output record = output;
    const OutputFeed feed = record.feeds[size_t(index)];
    FeedEditState& edit = feed_edit_state();
    const float indent = 14.0f * ui::ui_scale();
    ImGui::Indent(indent);
    const auto [W, H] = output_size(host, record.number);
    const Screen* screen = stage.find_screen(feed.screen);
    const int32_t sw = screen ? screen->pixels_across : 0, sh = screen ? screen->pixels_down : 0;
    int32_t buffer[8];
    // While a field is being typed in, the numbers come from the shared state, since this buffer
    // lasts one frame only. Otherwise they are read from the feed, so a change made elsewhere
    // shows up.
    if (edit.typing && edit.names(record.number, index)) {
        std::copy(std::begin(edit.buffer), std::end(edit.buffer), buffer);
    } else {
        put_rect(buffer, feed.region);
        put_rect(buffer + 4, feed.place);
    }

    ui::section_caption("Takes");
    static const char* const takes_labels[] = {"Whole screen", "A region"};
    int takes = feed.region_is_whole() ? 0 : 1;
    if (ui::segmented("takes", takes_labels, 2, &takes) && screen) {
        OutputFeed changed = feed;
        // A new region starts as the top half of the screen, 1920 by 540 of a 1920 by 1080 one. It
        // has to differ from all zeros, which would mean the whole screen.
        changed.region = takes == 0 ? FeedRect{} : FeedRect{0, 0, sw, sh / 2};
        host.set_feed(record.number, index, changed);
        log_feed_change(record, stage, changed, "now takes from");
    }
    ui::section_caption("Lands on");
    static const char* const lands_labels[] = {"Whole output", "A part"};
    int lands = feed.place_is_whole() ? 0 : 1;
    if (ui::segmented("lands", lands_labels, 2, &lands) && W > 0) {
        OutputFeed changed = feed;
        // A new part starts at the top left at the screen's own size where that is smaller than
        // the output, otherwise at the output's. A 640 by 360 screen on a 1920 by 1080 output
        // starts as 640 by 360.
        changed.place = lands == 0 ? FeedRect{}
                                   : FeedRect{0, 0, (sw > 0 && sw < W) ? sw : W, (sh > 0 && sh < H) ? sh : H};
        host.set_feed(record.number, index, changed);
        log_feed_change(record, stage, changed, "now shows");
    }
    if (W <= 0 && !feed.place_is_whole())
        ui::text_wrapped_colored(ui::pal::muted, "The output's size is not known until it is on a display.");

    // Gathered over all the fields of both tables, so that the choice to apply or keep typing is
    // made once, after all of them are drawn.
    bool any_active = false, left_after_edit = false;
    const char* const captions[] = {"X", "Y", "Width", "Height"};
    auto fields = [&](const char* table, int first, const std::string& of) {
        if (!ImGui::BeginTable(table, 4, ImGuiTableFlags_SizingStretchSame)) return;
        ImGui::TableNextRow();
        for (int i = 0; i < 4; ++i) {
            ImGui::TableNextColumn();
            // The fields share the label "##r", so the pushed index 0..7 is what tells them apart.
            ImGui::PushID(first + i);
            ui::section_caption(captions[i]);
            ImGui::SetNextItemWidth(-FLT_MIN);
            ImGui::InputInt("##r", &buffer[first + i], 0, 0);
            any_active = any_active || ImGui::IsItemActive();
            left_after_edit = left_after_edit || ImGui::IsItemDeactivatedAfterEdit();
            if (ImGui::IsItemHovered())
                ui::tooltip("In " + of + "'s pixels. Type, then Enter (or click elsewhere) to apply.");
            ImGui::PopID();
        }
        ImGui::EndTable();
    };
    if (!feed.region_is_whole()) fields("region", 0, screen ? screen->name : std::string("the screen"));
    if (!feed.place_is_whole()) fields("place", 4, "the output");

    // Saved every frame while a field has the focus, because the next frame builds its buffer
    // anew.
    if (any_active) {
        edit.output = record.number;
        edit.index = index;
        edit.typing = true;
        std::copy(std::begin(buffer), std::end(buffer), edit.buffer);
    }
    bool committed = false;
    if (left_after_edit) {
        OutputFeed typed = feed;
        typed.region = typed_rect(feed.region, buffer);
        typed.place = typed_rect(feed.place, buffer + 4);
        std::vector<std::string> messages;
        // The typed numbers are clamped before they are compared and stored. On an output 1920
        // wide, X 1900 with Width 640 is stored as width 20 and the log says the place was kept
        // inside.
        keep_feed_inside(typed, sw, sh, W, H, &messages);
        // Leaving a field with numbers that amount to the current feed neither touches the host
        // nor adds a log line.
        if (!(typed == feed)) {
            host.set_feed(record.number, index, typed);
            log_feed_change(record, stage, typed, "shows");
            for (const std::string& m : messages) log_output_line(record, ": " + m + ".");
        }
        committed = true;
        // If another field took the focus in the same frame, typing goes on and the saved buffer
        // stays in use.
        if (!any_active && edit.names(record.number, index)) edit.typing = false;
    }
    // A field left without an edit ends the typing too, so the next frame shows the feed's stored
    // numbers again.
    if (!committed && !any_active && edit.typing && edit.names(record.number, index)) edit.typing = false;
    ImGui::Unindent(indent);
}

void draw_shown_by(OutputHost& host, const Stage& stage, const std::string& screen_id) {
    const Screen* screen = stage.find_screen(screen_id);
    if (!screen) return;
    const std::string screen_name = screen->name;
    ui::section_caption("Shown by");
    bool shown = false;
    // Output numbers are copied first, as the rows drawn below may change the host's list of
    // outputs.
    const std::vector<int32_t> numbers = [&] {
        std::vector<int32_t> n;
        for (const OutputHost::Output& o : host.outputs()) n.push_back(o.number);
        return n;
    }();
    for (int32_t number : numbers) {
        for (size_t i = 0;; ++i) {
            const OutputHost::Output* o = host.find_output(number);
            if (!o || i >= o->feeds.size()) break;
            if (o->feeds[i].screen != screen_id) continue;
            shown = true;
            // Rows push only the feed's index, which repeats from output to output, so the
            // output's number is pushed around them.
            ImGui::PushID(number);
            const bool kept = draw_feed_row(host, stage, *o, int32_t(i), output_name(*o));
            ImGui::PopID();
            if (!kept) return;
        }
    }
    if (!shown)
        ui::text_wrapped_colored(warning_colour, "No output shows it yet: what is on it is seen in the 3D view only.");

    ImGui::SetNextItemWidth(160.0f * ui::ui_scale());
    if (ImGui::BeginCombo("##add_out", "+ Output", ImGuiComboFlags_NoArrowButton)) {
        if (host.outputs().empty()) ImGui::TextDisabled("No outputs yet (Outputs tab)");
        for (int32_t number : numbers) {
            const OutputHost::Output* o = host.find_output(number);
            if (!o) continue;
            const std::string& own = o->pixel_name;
            const std::string id =
                output_name(*o) + (own.empty() ? "" : " (" + own + ")") + "##o" + std::to_string(number);
            if (ImGui::Selectable(id.c_str(), false)) {
                add_screen_to_output(host, stage, *o, screen_id);
                // Adding may move the host's records, which `o` and `own` point into, so the loop
                // ends here.
                break;
            }
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ui::tooltip("Show this whole screen on an output (in the next free part of it).");
    // Under the list where the card is too narrow for both; cut where it is too narrow for it.
    ui::same_line_if_fits(ui::button_width("Split across outputs\u2026"));
    if (ui::button_fitted("Split across outputs\u2026")) ImGui::OpenPopup("split");
    if (ImGui::IsItemHovered())
        ui::tooltip("Cover this screen with several outputs (projectors): each takes its strip, onto its whole output.");
    if (ImGui::BeginPopup("split")) {
        SplitSettings& split = split_settings();
        ui::section_caption("Parts");
        ImGui::SetNextItemWidth(120.0f * ui::ui_scale());
        ImGui::SliderInt("##parts", &split.parts, 2, 4, "%d");
        // ImGui lets a value typed into a slider with Ctrl+click go past its ends, so the range is
        // enforced again here.
        split.parts = std::clamp(split.parts, 2, 4);
        ui::section_caption("Direction");
        static const char* const directions[] = {"Across", "Down"};
        ui::segmented("dir", directions, 2, &split.direction);
        ui::section_caption("Overlap (screen pixels)");
        ImGui::SetNextItemWidth(120.0f * ui::ui_scale());
        ImGui::InputInt("##overlap", &split.overlap, 10, 100);
        split.overlap = std::clamp(split.overlap, 0, 4096);
        // Counts by the same test that split_screen_onto_outputs uses, so the line tells
        // beforehand how many strips will land. With 3 parts and 2 free outputs it says 2 and
        // turns to the warning colour, but Split still works and places those two.
        size_t free = 0;
        for (const OutputHost::Output& o : host.outputs())
            if (std::none_of(o.feeds.begin(), o.feeds.end(), [&](const OutputFeed& f) { return f.screen == screen_id; }))
                ++free;
        char line[512];
        std::snprintf(line, sizeof line, "Uses %d of the %zu output%s not showing %s yet.",
                      int(std::min<size_t>(free, size_t(split.parts))), free, free == 1 ? "" : "s",
                      screen_name.c_str());
        ui::text_wrapped_colored(free < size_t(split.parts) ? warning_colour : ui::pal::muted, line);
        if (ui::button("Split", ui::button_primary)) {
            split_screen_onto_outputs(host, stage, screen_id, split.parts, split.direction == 0, split.overlap);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

}  // namespace vh
