// The Media panel: the library of media folders to drag from, and on its "In this show" page
// every file the show uses with its state, the show's media jobs (copying files in, finding
// missing files, importing a folder, packaging the show) and the playback copies; files dropped
// on it are copied into the show's media folder.
#pragma once

#include "media/library/library_view.h"
#include "media/library/media_states.h"
#include "ui/kit/panel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vh {

class ShowController;

class MediaPanel : public Panel {
public:
    explicit MediaPanel(ShowController& controller);
    ~MediaPanel() override;
    const char* window_name() const override { return "Media###media"; }
    const char* title() const override { return "Media"; }
    void draw_contents() override;

    // 0 Library, 1 In this show.
    int page = 0;
    // The typed-folder field that is open: 0 none, 1 find missing files, 2 package, 3 import.
    std::int32_t folder_box = 0;
    char folder_text[1024] = {};

    // One file of the show's cues, or the file of mesh screens.
    struct FileRow {
        std::string file;
        bool is_video = false;
        std::vector<std::string> cues;  // for a mesh, the names of the screens that show it
        std::string cue_id;
        std::string layer_id;
        std::string codec;
        bool is_mesh = false;
        std::string screen_id;  // the first screen that shows it
    };
    // The rows of the main cue list: videos, then sounds, of each cue in order; one per file
    // and kind; then the mesh files of the stage's screens.
    std::vector<FileRow> file_rows() const;
    // A mesh row's state as a file state (ready, reading, missing, or copy_failed when it does not
    // read), with the reason when it does not read.
    MediaStatus mesh_row_state(const FileRow& row, std::string* message = nullptr) const;
    // The pills' counts (a video without a state yet counts nowhere) and the files not found.
    struct Counts {
        int ready = 0, on_the_way = 0, attention = 0, missing = 0;
    };
    Counts count_rows(const std::vector<FileRow>& rows) const;
    // The playback copies no video layer's state names by its fingerprint: how many, how big.
    struct UnusedCopies {
        int count = 0;
        std::uint64_t bytes = 0;
    };
    UnusedCopies unused_copies() const;
    // "Remove 3 copies no longer used (12 MB)".
    static std::string remove_copies_label(const UnusedCopies& unused);

    LibraryView library;

private:
    void draw_files();
    void draw_cache();
    void draw_file_table(const std::vector<FileRow>& rows);
    void draw_kept_and_unused();
    void draw_import();
    void draw_package();
    // The typed-folder field with its action and close buttons; true when the action was pressed
    // with a text.
    bool folder_field(const char* hint, const char* field, const char* action, const char* close);

    // What the page shows of the whole show, as of a revision of the show and of the media
    // states (ShowController::media_changes): made again only when either changes.
    const std::vector<FileRow>& kept_rows();
    const Counts& kept_counts();
    const UnusedCopies& kept_unused();
    struct Kept {
        std::uint64_t revision = ~std::uint64_t{0};
        std::string show_id;
        std::size_t cues = 0;
        std::vector<FileRow> rows;
        std::uint64_t counts_changes = 0;  // 0: not counted for these rows
        std::string counts_meshes;         // the mesh rows' states they were counted with
        Counts counts;
        std::uint64_t unused_changes = 0;
        UnusedCopies unused;
    };
    Kept kept_;

    ShowController& controller_;
};

}  // namespace vh
