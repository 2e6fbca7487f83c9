// The native file dialogs the controller has open, one per slot. The controller polls each
// without waiting once a frame, takes the result of a finished one and then uses it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vh {

// One open file dialog: a folder picker gives one folder, a file picker the chosen files, a
// save picker one name; cancelled gives an empty list.
class FileDialog {
public:
    virtual ~FileDialog() = default;
    // Whether the operator has answered; never waits.
    virtual bool ready() = 0;
    virtual std::vector<std::string> result() = 0;
    // Closes the dialog's window.
    virtual void kill() = 0;
    // A dialog drawn by the interface itself draws here, once per frame after the questions.
    virtual void draw() {}
};

// The controller's questions, one bit each in `ShowController::questions_up` while shown and not
// answered.
namespace question {
inline constexpr unsigned save = 1, delete_running = 2, recover = 4, backup = 8, copy = 16, renumber = 32;
}

// One choice of files a picker offers: a name and its patterns, separated by blanks
// ("Mesh files (glTF, GLB, OBJ, STL)", "*.gltf *.glb *.obj *.stl").
struct PickerFilter {
    std::string name;
    std::string patterns;
    bool operator==(const PickerFilter&) const = default;
};

// What a picker asks: its kind, title, the choices of files it offers (the first is chosen at
// the start; none lists every file) and where it starts. The texts are UTF-8 and reach the
// picker verbatim.
struct PickerRequest {
    enum class Kind : std::uint8_t { Folder, OpenFile, OpenFiles, SaveFile };
    Kind kind = Kind::Folder;
    std::string title;
    std::vector<PickerFilter> filters;
    std::string start;
};

// The choice every file picker offers after its own.
inline PickerFilter all_files_filter() { return {"All files", "*"}; }

// Opens a picker for a request; null when none could be opened.
using OpenPicker = std::function<std::unique_ptr<FileDialog>(const PickerRequest&)>;

struct PendingDialogs {
    static constexpr std::size_t slot_count = 14;
    // 0 open show folder, 1 Save As, 2 media file, 3 FFmpeg, 4 Tindrel anchors, 5 GDTF files,
    // 6 mesh file, 7 show machine, 8 machine profile to save, 9 Velloria project, 10 missing
    // media folder, 11 package folder, 12 import folder, 13 library folder.
    std::array<std::unique_ptr<FileDialog>, slot_count> slots;
    // How pickers are opened (a picker program, the interface's own picker, or a test's script).
    OpenPicker open;

    bool any_open() const {
        for (const auto& slot : slots)
            if (slot) return true;
        return false;
    }
};

}  // namespace vh
