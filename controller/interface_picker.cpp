/*
 * Lets the operator browse folders in an ImGui popup and answers a request with paths to open,
 * save to or use as a folder. Going to a folder passes through enter(), which lists it and
 * replaces the rows, their selection and the path text together. Clicks and typed text change that
 * state, and draw() turns each frame's input into those same calls. An answer is given through
 * finish(), which keeps the first one; after that draw() shows nothing more.
 */
#include "controller/interface_picker.h"

#include "app/folders.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <fnmatch.h>
#include <system_error>

namespace vh {

namespace {

// Records the rectangle of the last ImGui item under a name, so it has to be called directly after
// the widget it is for.
void note(std::map<std::string, InterfacePicker::Place>& places, const std::string& name) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    places[name] = {a.x, a.y, b.x, b.y};
}

// True only in the frame the key goes down: the false turns key repeat off, so a held Enter counts
// once. A negative index means ImGui has no mapping for the key.
bool key_down_now(ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyPressed(index, false);
}

// The error_code form answers false for a missing or unreadable path instead of throwing. Links to
// folders count as folders.
bool is_folder(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Where a request starts: the folder it names, else the folder above what it names (a save
// picker names a file or folder that may not exist yet), else the user's folder, else "/".
std::filesystem::path start_folder(const std::string& start) {
    // A relative start is passed over, so the result does not depend on the working directory.
    std::filesystem::path path = path_from_utf8(start);
    if (!start.empty() && path.is_absolute()) {
        if (is_folder(path)) return path;
        if (is_folder(path.parent_path())) return path.parent_path();
    }
    const char* home = std::getenv("HOME");
    if (home && is_folder(home)) return home;
    return "/";
}

}  // namespace

bool picker_pattern_matches(const std::string& name, const std::string& patterns) {
    bool any = false;
    std::size_t at = 0;
    while (at < patterns.size()) {
        const std::size_t start = patterns.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        std::size_t end = patterns.find_first_of(" \t", start);
        if (end == std::string::npos) end = patterns.size();
        const std::string pattern = patterns.substr(start, end - start);
        any = true;
        // FNM_PERIOD keeps a leading dot from matching a wildcard: "*.mov" does not take ".a.mov".
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) return true;
        at = end;
    }
    return !any;
}

// Fills out with the visible folders, plus the matching files unless a folder is wanted. Returns
// false, with out empty, when the folder cannot be opened.
bool list_picker_folder(const std::filesystem::path& folder, PickerRequest::Kind kind, const std::string& patterns,
                        std::vector<PickerEntry>& out, std::size_t limit) {
    out.clear();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return false;
    // The limit counts kept entries, not those read, and applies before sorting: in a larger
    // folder the rows are the first ones the system hands over, not the first by name.
    for (; it != std::filesystem::directory_iterator() && out.size() < limit; it.increment(ec)) {
        if (ec) break;
        const std::string name = path_to_utf8(it->path().filename());
        if (name.empty() || name[0] == '.') continue;
        // Follows links; a link loop or a FIFO is no folder, and stat() never opens it.
        std::error_code kind_ec;
        const bool sub = it->is_directory(kind_ec);
        if (sub) {
            out.push_back({name, true});
        } else if (kind != PickerRequest::Kind::Folder && picker_pattern_matches(name, patterns)) {
            out.push_back({name, false});
        }
    }
    // Folders come first, then names in byte order, so "B.mov" stands before "a.mov".
    std::sort(out.begin(), out.end(), [](const PickerEntry& a, const PickerEntry& b) {
        if (a.folder != b.folder) return a.folder;
        return a.name < b.name;
    });
    return true;
}

// The name is offered even when its folder is missing: "/gone/a.show" gives "a.show" while the
// list starts in the user's folder. The request must be stored before enter(), which reads its
// kind and filters.
InterfacePicker::InterfacePicker(PickerRequest request) : request_(std::move(request)) {
    const std::filesystem::path start = start_folder(request_.start);
    // A save picker that starts at a name not taken yet offers that name.
    if (request_.kind == PickerRequest::Kind::SaveFile && !request_.start.empty() &&
        !is_folder(path_from_utf8(request_.start)))
        name = path_to_utf8(path_from_utf8(request_.start).filename());
    enter(start);
}

// Either moves completely or not at all: on failure only the problem text changes, and the folder,
// rows, selection and path field stay as they were.
void InterfacePicker::enter(const std::filesystem::path& folder) {
    // Normalising works on the text alone, so "/media/a/.." becomes "/media/" without asking the
    // disk.
    const std::filesystem::path target = folder.empty() ? std::filesystem::path("/") : folder.lexically_normal();
    // Listed into a local vector because list_picker_folder clears its output first, which would
    // lose the current rows on failure.
    std::vector<PickerEntry> entries;
    if (!list_picker_folder(target, request_.kind, patterns(), entries)) {
        problem_ = path_to_utf8(target) + " cannot be opened.";
        return;
    }
    problem_.clear();
    folder_ = target;
    entries_ = std::move(entries);
    // One flag per row, in the same order; the two vectors must change together, since rows are
    // looked up by index in both.
    selected_.assign(entries_.size(), false);
    path_text_ = path_to_utf8(folder_);
}

// The first click on a folder selects it and a second enters it. Files toggle one by one for
// OpenFiles; otherwise a click leaves just that row selected.
void InterfacePicker::click(std::size_t index) {
    if (index >= entries_.size()) return;
    if (entries_[index].folder) {
        if (selected_[index]) {
            // The rows are replaced here, so index means nothing afterwards and the function has
            // to return.
            enter(folder_ / path_from_utf8(entries_[index].name));
            return;
        }
        selected_.assign(entries_.size(), false);
        selected_[index] = true;
        return;
    }
    if (request_.kind == PickerRequest::Kind::OpenFiles) {
        // Files add up, but selecting one drops a selected folder, just as selecting a folder
        // drops the files.
        selected_[index] = !selected_[index];
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].folder) selected_[i] = false;
        return;
    }
    selected_.assign(entries_.size(), false);
    selected_[index] = true;
    if (request_.kind == PickerRequest::Kind::SaveFile) name = entries_[index].name;
}

// Empty when there are no filters, which picker_pattern_matches takes as every name.
std::string InterfacePicker::patterns() const {
    return filter_ < request_.filters.size() ? request_.filters[filter_].patterns : std::string();
}

void InterfacePicker::choose_filter(std::size_t index) {
    if (index >= request_.filters.size() || index == filter_) return;
    // Set before enter(), which lists by the current filter.
    filter_ = index;
    // What was typed stays in the field (the operator switches to "All files" to take the file
    // typed there), and its folder is listed under the new filter: the folder typed, else the
    // one the typed file is in, else the folder listed until now.
    const std::string typed = path_text_;
    const std::filesystem::path path = path_from_utf8(typed).lexically_normal();
    std::filesystem::path folder = folder_;
    if (path.is_absolute()) {
        if (is_folder(path)) folder = path;
        else if (is_folder(path.parent_path())) folder = path.parent_path();
    }
    // enter() writes the folder into the path field, so the typed text is put back after it. With
    // "/clips/a.mov" typed, "/clips" is listed and the field still reads "/clips/a.mov".
    enter(folder);
    path_text_ = typed;
}

// Returns true only when the text answered the request. A folder is merely entered, and a path to
// save to sets folder and name but still waits for confirm().
bool InterfacePicker::type_path(const std::string& text) {
    path_text_ = text;
    const std::filesystem::path typed = path_from_utf8(text).lexically_normal();
    if (text.empty() || !typed.is_absolute()) {
        problem_ = "Type a whole path, starting with /.";
        return false;
    }
    if (is_folder(typed)) {
        enter(typed);
        return false;
    }
    std::error_code ec;
    const std::string file = path_to_utf8(typed.filename());
    if (request_.kind == PickerRequest::Kind::SaveFile) {
        if (!is_folder(typed.parent_path())) {
            problem_ = path_to_utf8(typed.parent_path()) + " cannot be opened.";
            return false;
        }
        enter(typed.parent_path());
        name = file;
        return false;
    }
    // An existing folder was dealt with above, so for a folder request whatever reaches this line
    // is not one.
    if (request_.kind == PickerRequest::Kind::Folder || !std::filesystem::is_regular_file(typed, ec)) {
        problem_ = path_to_utf8(typed) + " cannot be opened.";
        return false;
    }
    if (!picker_pattern_matches(file, patterns())) {
        // The index is valid here: a name can only fail to match when patterns() is not empty, and
        // that takes an existing filter.
        problem_ = file + " is not one of the " + request_.filters[filter_].name + ".";
        return false;
    }
    // Answers with the typed file alone, whatever rows are selected.
    finish({path_to_utf8(typed)});
    return true;
}

// Gathers the answer from the selection or the name field. With nothing to give it returns false
// and the picker stays open.
bool InterfacePicker::confirm() {
    std::vector<std::string> chosen;
    switch (request_.kind) {
    case PickerRequest::Kind::Folder: {
        // Without a selected row the listed folder itself is the answer, so the operator can enter
        // a folder and choose it from inside.
        std::filesystem::path pick = folder_;
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (selected_[i] && entries_[i].folder) pick = folder_ / path_from_utf8(entries_[i].name);
        chosen.push_back(path_to_utf8(pick));
        break;
    }
    case PickerRequest::Kind::OpenFile:
    case PickerRequest::Kind::OpenFiles:
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (selected_[i] && !entries_[i].folder) chosen.push_back(path_to_utf8(folder_ / path_from_utf8(entries_[i].name)));
        break;
    case PickerRequest::Kind::SaveFile:
        // A name, not a path: it cannot climb out of the listed folder.
        if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos)
            chosen.push_back(path_to_utf8(folder_ / path_from_utf8(name)));
        break;
    }
    if (chosen.empty()) return false;
    finish(std::move(chosen));
    return true;
}

void InterfacePicker::finish(std::vector<std::string> result) {
    if (answered_) return;
    result_ = std::move(result);
    answered_ = true;
}

void InterfacePicker::draw() {
    if (answered_ || !ImGui::GetCurrentContext()) return;
    // ImGui takes the id from "###" onwards, so the popup is the same one whatever the title, and
    // the checks below can look for that part alone.
    const std::string id = request_.title + "###file_picker";
    // Another question is up: the picker waits (opening its popup now would close that one).
    if (ImGuiWindow* top = ImGui::GetTopMostPopupModal())
        if (std::string(top->Name).find("###file_picker") == std::string::npos) return;
    // The frame it opens (also again, after a question in front of it closed) takes no keys: the
    // Enter that closed that question must not answer the picker too.
    const bool opening = !ImGui::IsPopupOpen("###file_picker");
    if (opening) ImGui::OpenPopup(id.c_str());
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(560 * ui::ui_scale(), 0.0f), ImGuiCond_Always);
    // EndPopup may only be called when this returned true, hence the plain return.
    if (!ImGui::BeginPopupModal(id.c_str(), nullptr,
                                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // Filled again in each frame that draws the popup, so rows that have gone leave no rectangle
    // behind.
    places.clear();
    ui::heading(request_.title);
    if (ui::button("Up")) up();
    ImGui::SameLine();
    char buffer[1024];
    ui::fill_buffer(buffer, sizeof buffer, path_text_);
    ImGui::SetNextItemWidth(-1.0f);
    // Enter in the path field goes to that folder; anywhere else it confirms.
    bool path_entered = false;
    bool done = false;
    if (ImGui::InputText("##path", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue)) {
        done = type_path(buffer);
        path_entered = true;
    } else if (ImGui::IsItemEdited()) {
        // Kept as it is typed, so that it outlives the field (a change of the filter, say).
        path_text_ = buffer;
    }
    note(places, "path");
    if (!problem_.empty()) ui::text_wrapped_colored(ui::pal::accent, problem_);
    // The kinds of file to list, as the system's pickers offer them.
    if (request_.kind != PickerRequest::Kind::Folder && !request_.filters.empty()) {
        auto label = [](const PickerFilter& f) { return f.name + " (" + f.patterns + ")"; };
        ImGui::SetNextItemWidth(-1.0f);
        const bool open = ImGui::BeginCombo("##filter", label(request_.filters[filter_]).c_str());
        // An open combo starts a popup of its own, and the last item is then no longer the combo's
        // box.
        if (!open) note(places, "filter");
        if (open) {
            for (std::size_t i = 0; i < request_.filters.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(label(request_.filters[i]).c_str(), i == filter_)) choose_filter(i);
                note(places, "filter:" + std::to_string(i));
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    ImGui::BeginChild("##entries", ImVec2(0.0f, 300.0f * ui::ui_scale()), true);
    // The row count stands for no click. The click is handled after the loop because entering a
    // folder replaces the rows being walked.
    std::size_t clicked = entries_.size();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::string label = entries_[i].name + (entries_[i].folder ? "/" : "") + "##" + std::to_string(i);
        if (ImGui::Selectable(label.c_str(), selected_[i], ImGuiSelectableFlags_AllowDoubleClick)) clicked = i;
        note(places, "row:" + entries_[i].name);
    }
    if (entries_.empty()) ui::text_coloured(ui::pal::muted, "Nothing to choose here.");
    ImGui::EndChild();
    if (clicked < entries_.size()) {
        // Read before click(), after which the index may point into another folder's rows or past
        // their end.
        const bool file = !entries_[clicked].folder;
        click(clicked);
        // A double click on a file opens it, as in the system's pickers.
        if (file && request_.kind == PickerRequest::Kind::OpenFile && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            done = confirm();
    }
    if (request_.kind == PickerRequest::Kind::SaveFile) {
        ui::section_caption("Name");
        char name_buffer[256];
        ui::fill_buffer(name_buffer, sizeof name_buffer, name);
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::InputText("##name", name_buffer, sizeof name_buffer)) name = name_buffer;
    }
    ImGui::Spacing();
    const char* confirm_label = request_.kind == PickerRequest::Kind::Folder     ? "Choose"
                                : request_.kind == PickerRequest::Kind::SaveFile ? "Save"
                                                                                 : "Open";
    // The Enter that submitted the path field is still pressed in this frame; without path_entered
    // it would also confirm the folder just entered.
    const bool enter_key =
        !opening && !path_entered && (key_down_now(ImGuiKey_Enter) || key_down_now(ImGuiKey_KeyPadEnter));
    // Once done is set, by a typed path or a double click, confirm() is not asked again. A
    // confirm() that finds nothing leaves done false and the popup open.
    if (!done && (ui::button(confirm_label, ui::button_primary) || enter_key) && confirm()) done = true;
    note(places, "open");
    ImGui::SameLine();
    if (!done && (ui::button("Cancel") || (!opening && key_down_now(ImGuiKey_Escape)))) {
        cancel();
        done = true;
    }
    note(places, "cancel");
    if (done) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace vh
