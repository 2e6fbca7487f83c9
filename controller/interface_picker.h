// The interface's own file picker, used when no picker program (zenity, kdialog) is installed:
// a modal popup that lists one folder at a time. It keeps its answer until the controller's
// update takes it, like the program pickers.
#pragma once

#include "controller/pending_dialogs.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vh {

// One line of a listed folder.
struct PickerEntry {
    std::string name;  // as the folder holds it
    bool folder = false;
};

// Whether a file name matches any of a filter's patterns, separated by blanks ("*.gltf *.obj"):
// shell patterns ("*", "?", "[...]") whose letters match in any case, a leading dot only by a
// dot of the pattern's own (so "*.obj" takes "box.obj" and "BOX.OBJ", not ".obj"). No pattern
// at all takes every name.
bool picker_pattern_matches(const std::string& name, const std::string& patterns);

// A folder's entries for a picker of that kind: sub-folders first, then (for the file kinds)
// the files that match the patterns, each group by name; hidden names left out. At most `limit`
// entries, so a huge folder cannot stall a frame for long. False when the folder cannot be read.
bool list_picker_folder(const std::filesystem::path& folder, PickerRequest::Kind kind, const std::string& patterns,
                        std::vector<PickerEntry>& out, std::size_t limit = 5000);

class InterfacePicker : public FileDialog {
public:
    explicit InterfacePicker(PickerRequest request);

    bool ready() override { return answered_; }
    std::vector<std::string> result() override { return result_; }
    void kill() override { finish({}); }
    void draw() override;

    // What the popup's rows and buttons do (the tests call them too).
    void enter(const std::filesystem::path& folder);
    void up() { enter(folder_.parent_path()); }
    // A sub-folder's row: one click selects it, a second one enters it; a file's row toggles it
    // for several files, else selects only it.
    void click(std::size_t index);
    // Choose / Open / Save: false (and nothing answered) while there is nothing to give.
    bool confirm();
    void cancel() { finish({}); }
    // Enter in the path field: a folder is listed; for the file kinds, a file that matches the
    // chosen filter is the answer (true); for the save kind a new name in an existing folder is
    // offered there. Anything else is said under the field.
    bool type_path(const std::string& text);
    // The filter choice above the list (an index into the request's filters).
    void choose_filter(std::size_t index);
    std::size_t filter() const { return filter_; }

    const std::filesystem::path& folder() const { return folder_; }
    const std::vector<PickerEntry>& entries() const { return entries_; }
    std::string name;  // the save kind's file or folder name
    const std::string& problem() const { return problem_; }
    // What the path field shows: the listed folder, or what was typed there since.
    const std::string& path_text() const { return path_text_; }
    // Where the last frame drew the path field ("path"), the filter choice ("filter", and its
    // entries "filter:0"... while it is open), the rows ("row:NAME") and the buttons ("open",
    // "cancel"), in screen pixels: for tests and the layout probe.
    struct Place {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    std::map<std::string, Place> places;

private:
    void finish(std::vector<std::string> result);
    // The chosen filter's patterns; empty (every file) when the request has none.
    std::string patterns() const;

    PickerRequest request_;
    std::size_t filter_ = 0;
    std::filesystem::path folder_;
    std::vector<PickerEntry> entries_;
    std::vector<bool> selected_;
    std::string problem_;
    std::string path_text_;
    bool answered_ = false;
    std::vector<std::string> result_;
};

}  // namespace vh
