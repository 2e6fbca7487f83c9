// The system's file pickers: zenity, else kdialog, run as a program of its own with an argument
// list (titles and paths reach it verbatim, never through a shell) and polled without waiting.
#pragma once

#include "controller/pending_dialogs.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vh {

// The arguments that ask the named picker program ("zenity" or "kdialog") for a request.
std::vector<std::string> picker_arguments(const std::string& program, const PickerRequest& request);

// The chosen paths in a picker program's output: the lines that are absolute paths (the
// toolkit's own warnings share the stream).
std::vector<std::string> picked_paths(const std::vector<std::string>& lines);

// Opens pickers with zenity or kdialog, whichever is found on PATH when a picker opens (zenity
// first); when neither is installed, the interface's own picker while the interface runs. A null
// dialog when nothing can ask (no program and no interface, or the program does not start).
OpenPicker system_picker();

}  // namespace vh
