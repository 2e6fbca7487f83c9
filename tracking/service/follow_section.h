// The follow settings of one video layer (which tracker it follows, how: by scale and offset or
// through a stage screen, the four percentages, the screen, where its Y comes from), drawn inside
// the video card's "Follow a tracker" fold with edits of their own, and a live line that says
// what the follow does in the running engine or would do when the cue plays.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vh {

class ScreenFollowCache;
class ShowController;
struct Cue;
struct Video;

class FollowSection {
public:
    explicit FollowSection(ShowController& controller);
    ~FollowSection();
    // width: the card's content width; half: one of two fields on a line; gap between them.
    void draw(const Cue& cue, const Video& video, float width, float half, float gap);

    // What the last draw showed, for tests and the layout probe: the lines in order with their
    // colours, and where its controls were by name ("picker", "how", "screen", "sx", "sy",
    // "ox", "oy", "yfrom").
    struct Shown {
        std::string text;
        std::uint32_t colour = 0;
    };
    std::vector<Shown> shown;
    struct Place {
        ImVec2 min, max;
        ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
    };
    std::map<std::string, Place> places;

private:
    void line(const std::string& text, std::uint32_t colour);
    void place(const char* name);
    void draw_through_screen(const Cue& cue, const Video& video, const std::vector<std::string>& screens,
                             const std::string& label, float width);
    void draw_scale_offset(const Cue& cue, const Video& video, const std::string& label, float half, float gap);
    void drag_field(const Cue& cue, const Video& video, const char* caption, const char* key, double value,
                    double limit, const char* format, float half);

    ShowController& controller_;
    // The preview's screen triangles and last mapped position, kept between frames.
    std::unique_ptr<ScreenFollowCache> preview_;
};

}  // namespace vh
