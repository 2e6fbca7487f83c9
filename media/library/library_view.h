// The media library page: source folders at the left (the show's media folder and the folders
// added to the show), a filterable table of their media files at the right with thumbnails or
// waveforms, dragged onto cues and the timeline or double-clicked onto the selected cue.
#pragma once

#include "media/library/library_listing.h"
#include "media/library/thumbnailer.h"

#include <imgui.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vh {

class ShowController;

// Thumbnails as cells of a few interface images (pages of 16 x 21 cells of 96 x 54), so that
// 1,008 of them need three images, not 1,008. Each cell goes up on its own: a page's host
// memory is its small staging buffers, not a copy of the page.
class ThumbnailAtlas {
public:
    static constexpr int columns = 16, rows = 21, per_page = columns * rows, max_cells = 1008;
    static constexpr int page_width = columns * Thumbnail::width, page_height = rows * Thumbnail::height;

    // The cell of a path given its pixels: its cell when it has one; else a new one while fewer
    // than 1,008 are used, -1 from then on for that path (for good).
    int place(const std::string& path, const std::vector<std::uint8_t>& pixels);
    // The cell stored for a path: -2 when none is stored yet.
    int cell_of(const std::string& path) const;
    // The texture holding the cell and its corners; null before its page could be made.
    ImTextureID texture(int cell, ImVec2& uv0, ImVec2& uv1) const;
    int used() const { return used_; }

private:
    std::map<std::string, int> cells_;
    std::vector<int> pages_;  // interface image indices, -1 when one could not be made
    int used_ = 0;
};

class LibraryView {
public:
    using Entry = LibraryEntry;

    explicit LibraryView(ShowController& controller);
    // Stops and waits for a running listing, then the thumbnailer.
    ~LibraryView();
    LibraryView(const LibraryView&) = delete;
    LibraryView& operator=(const LibraryView&) = delete;

    void draw();
    void draw_sources(float width, float height);
    // stored: the folder text as the show holds it (rows of added folders only).
    void draw_source_row(const std::string& path, const std::string& label, const std::string& subtitle,
                         const std::string* stored);
    void draw_files(float width, float height);
    void scan(const std::string& folder);
    static std::vector<Entry> list_folder(const std::string& folder, const std::atomic<bool>* stop = nullptr) {
        return list_library_folder(folder, stop);
    }
    ImTextureID thumbnail_texture(const std::string& path, ImVec2& uv0, ImVec2& uv1);
    void add_to_selected_cue(const std::vector<std::string>& files);
    // The sources in order (the show's media folder first), as path texts.
    std::vector<std::string> sources() const;
    // True while a listing runs.
    bool listing_pending() const { return listing.valid(); }

    ShowController& controller;
    std::string source;
    std::string listed_folder;
    std::vector<Entry> entries;
    std::future<std::vector<Entry>> listing;
    std::string listing_folder;
    double listing_started = -1e9;
    std::set<std::string> selection;
    std::string anchor;
    char filter[128] = {};
    std::unique_ptr<Thumbnailer> thumbnailer;
    ThumbnailAtlas atlas;
    // The paths the last drag from the table carried (what the payload holds).
    std::vector<std::string> dragged;
    // Where the last frame drew the controls, in screen pixels, for tests and the layout probe:
    // "add folder", "source <label>" and "row <name>" (rows on screen only).
    std::map<std::string, ImVec2> places;

private:
    // Every file a cue of the main list uses, resolved and made normal, as of a revision of the
    // show and its folder.
    const std::set<std::string>& files_in_use();
    std::set<std::string> in_use_;
    std::uint64_t in_use_revision_ = ~std::uint64_t{0};
    std::string in_use_show_;
    std::filesystem::path in_use_folder_;

    std::shared_ptr<std::atomic<bool>> listing_stop_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vh
