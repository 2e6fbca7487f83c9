// The Lucimesh screen's panel: the show's canvases and Taviks, the Taviks on the network and the
// patch summary on the left; the card of the selected canvas, device or the patch check on the
// right. Every project change is one undoable step through the show controller.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>

#include "devices/project/lucimesh_card.h"
#include "devices/project/patch_check.h"
#include "devices/project/project.h"
#include "devices/tavik_service.h"
#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class LucimeshPanel : public Panel {
public:
    explicit LucimeshPanel(ShowController& controller);
    const char* window_name() const override { return "Lucimesh###lucimesh"; }
    const char* title() const override { return "Lucimesh project"; }
    void draw_contents() override;

    // "tavik:" + id, "canvas:" + id, "check" or empty.
    std::string selection;
    bool scroll_to_selection = false;
    // Open card sections by key ("tavik/State"): shared by every card of a kind, never saved.
    std::map<std::string, bool> open_sections;
    std::string remove_tavik_id;
    std::string remove_canvas_id;
    char address_text[64] = {};

    // Where buttons, fields and rows were drawn last frame, by name ("+ Canvas", "row:tavik:ID",
    // "tavik/##cu"): for tests and tools that click them.
    std::map<std::string, ImVec2> centres;
    // Tools that lay the panel out without a network give the snapshot it draws from here.
    std::function<TavikService::Status()> status_source;
    // The device card's State summary and push line as last drawn (for tests).
    ColouredText state_summary;
    ColouredText push_line;
    // The patch check's universes lines as last drawn, one per device (for tests).
    std::vector<ColouredText> universes_shown;
    // The device card's push button as last drawn: its label and widget id.
    struct PushShown {
        std::string label;
        ImGuiID id = 0;
    } push_shown;

    // What the panel works out from the project, kept for one edit revision: the patch check,
    // and per device its configuration, fingerprint and universes.
    struct Derived {
        std::uint64_t revision = ~std::uint64_t{0};
        std::vector<lu::PatchProblem> problems;
        std::map<std::string, TavikConfig> configs;
        std::map<std::string, std::string> fingerprints;
        std::map<std::string, std::vector<std::int32_t>> universes;
        // Bound devices by normalised MAC (the first in project order) and each bound device's
        // normalised MAC, so a frame over many devices normalises each text once.
        std::map<std::string, std::string> bound_by_mac;
        std::map<std::string, std::string> mac_of;
    };
    const std::vector<lu::PatchProblem>& problems();
    const TavikConfig& config_of(const lu::Tavik& tavik);
    const std::string& fingerprint_of(const lu::Tavik& tavik);
    const std::vector<std::int32_t>& universes_of(const lu::Tavik& tavik);

private:
    // The snapshot's device a project device is bound to (as status_device_of), through the
    // frame's index of the snapshot by normalised MAC.
    const TavikService::Tavik* found_of(const lu::Tavik& tavik, const TavikService::Status& status);
    // The project device bound to a found device's MAC, or null.
    const lu::Tavik* bound_to(const std::string& mac);
    void draw_list(const TavikService::Status& status);
    void draw_tavik_row(const lu::Tavik& tavik, float indent, const TavikService::Status& status);
    void draw_canvas_card(const lu::Canvas& canvas);
    void draw_tavik_card(const lu::Tavik& tavik, const TavikService::Status& status);
    void draw_patch_check();
    void apply_removals();
    bool choice(const std::string& name, const char* id, const char* const* labels, int count, int* selected);
    bool section(const std::string& key, const char* title, const std::string& summary, std::uint32_t colour);
    void edit_canvas(const std::string& label, const std::function<void(lu::Canvas&)>& change);
    void edit_tavik(const std::string& label, const std::function<void(lu::Tavik&)>& change);
    void start_sending(const FollowingOutput& output);
    void draw_following_outputs(const std::vector<FollowingOutput>& outputs);
    void note(const std::string& name);
    // Commands of the frame, run after the card: the list and cards read the project by
    // reference while they draw.
    void later(std::function<void()> command);
    const lu::Project& project() const;
    Derived& derived();

    ShowController& controller_;
    Derived derived_;
    // The id of the item the card being drawn edits, copied when the card began.
    std::string card_id_;
    std::vector<std::function<void()>> later_;
    std::map<std::string, std::size_t> found_index_;
};

}  // namespace vh
