/*
 * Asks for files or folders through a separate picker program and gives the caller a dialog object
 * to poll. A request becomes the argument list of whichever program is found, and a reader thread
 * collects what that program prints. When the program ends with success, the lines that are
 * absolute paths are stored under a mutex, and only then is the done flag set, so a caller that
 * has seen ready() return true reads a complete result. Killing or destroying the dialog ends the
 * program and joins the thread.
 */
#include "controller/file_pickers.h"

#include "app/log.h"
#include "app/subprocess.h"
#include "controller/interface_picker.h"

#include <imgui.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace vh {

// Any name other than "kdialog" gets zenity's arguments.
std::vector<std::string> picker_arguments(const std::string& program, const PickerRequest& request) {
    using Kind = PickerRequest::Kind;
    std::vector<std::string> args;
    if (program == "kdialog") {
        // kdialog takes every choice in one argument, a line each: "PATTERNS|NAME".
        std::string filter;
        for (const PickerFilter& f : request.filters) {
            // A filter without patterns would give a line that starts with the bar, so it is left
            // out.
            if (f.patterns.empty()) continue;
            if (!filter.empty()) filter += '\n';
            filter += f.patterns + "|" + f.name;
        }
        switch (request.kind) {
        // kdialog reads these by position: the start path follows the mode and the filter follows
        // the start path. The start is therefore passed even when empty, or the filter would be
        // taken for it.
        case Kind::Folder: args = {"--getexistingdirectory", request.start}; break;
        case Kind::OpenFile: args = {"--getopenfilename", request.start}; break;
        case Kind::OpenFiles: args = {"--getopenfilename", request.start}; break;
        case Kind::SaveFile: args = {"--getsavefilename", request.start}; break;
        }
        if (request.kind != Kind::Folder && !filter.empty()) args.push_back(filter);
        if (request.kind == Kind::OpenFiles) {
            args.push_back("--multiple");
            // Puts each path on a line of its own, which is how picked_paths reads them.
            args.push_back("--separate-output");
        }
        args.push_back("--title");
        args.push_back(request.title);
        return args;
    }
    args = {"--file-selection", "--title=" + request.title};
    if (request.kind == Kind::Folder) args.push_back("--directory");
    if (request.kind == Kind::SaveFile) args.push_back("--save");
    if (request.kind == Kind::OpenFiles) {
        args.push_back("--multiple");
        // zenity joins paths with a bar unless told otherwise; a line break gives one path per
        // line, and a bar in a file name splits nothing.
        args.push_back("--separator=\n");
    }
    if (!request.start.empty()) {
        // A folder to start in ends with '/', or zenity takes its last name as a file to select.
        std::string start = request.start;
        // With an error code, a path that cannot be looked at counts as no folder instead of
        // throwing. "/srv/shows" becomes "/srv/shows/" when it is a folder, while a new name to
        // save under stays as it is and is offered as the file name.
        std::error_code ec;
        if (start.back() != '/' && (request.kind == Kind::Folder || std::filesystem::is_directory(start, ec)))
            start += '/';
        args.push_back("--filename=" + start);
    }
    // One argument per choice; zenity starts with the first.
    if (request.kind != Kind::Folder)
        for (const PickerFilter& f : request.filters)
            if (!f.patterns.empty()) args.push_back("--file-filter=" + f.name + " | " + f.patterns);
    return args;
}

std::vector<std::string> picked_paths(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (!line.empty() && line.front() == '/') out.push_back(line);
    return out;
}

namespace {

// One picker program; a reader thread collects its output, so that asking never waits.
class ProgramPicker : public FileDialog {
public:
    bool start(const std::filesystem::path& program, const std::vector<std::string>& args, std::string& error) {
        // The thread starts only once the program runs. After a failure it is not joinable, and
        // kill skips the join.
        if (!process_.start(program, args, error)) return false;
        reader_ = std::thread([this] {
            // The output is read to its end before waiting for the exit, since a program stuck on
            // a full pipe would not end.
            std::vector<std::string> lines;
            std::string line;
            while (process_.read_line(line)) lines.push_back(line);
            const int code = process_.wait();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Any other exit is a cancel (or a picker that failed): nothing chosen.
                if (code == 0) result_ = picked_paths(lines);
            }
            // Pairs with the acquire in ready(). It is set after a cancel too, so the caller sees
            // a finished dialog with an empty result.
            done_.store(true, std::memory_order_release);
        });
        return true;
    }
    // The thread uses this object's members, so it must be joined before they go; destroying a
    // joinable std::thread would also end the whole program.
    ~ProgramPicker() override { kill(); }

    bool ready() override { return done_.load(std::memory_order_acquire); }
    std::vector<std::string> result() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return result_;
    }
    void kill() override {
        process_.kill();
        // May run twice, once from the caller and once from the destructor; the second time there
        // is nothing left to join.
        if (reader_.joinable()) reader_.join();
    }

private:
    Subprocess process_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::string> result_;
    std::atomic<bool> done_{false};
};

}  // namespace

OpenPicker system_picker() {
    return [](const PickerRequest& request) -> std::unique_ptr<FileDialog> {
        std::string name = "zenity";
        std::filesystem::path program = find_on_path(name);
        if (program.empty()) {
            name = "kdialog";
            program = find_on_path(name);
        }
        if (program.empty()) {
            // The interface draws its own picker; without an interface there is no one to ask.
            if (ImGui::GetCurrentContext()) {
                static std::atomic<bool> told{false};
                // exchange returns the old value, so only the first request in a run writes this
                // line.
                if (!told.exchange(true))
                    Log::get().info("Show", "Neither zenity nor kdialog is installed: the program's own file "
                                            "picker is used.");
                return std::make_unique<InterfacePicker>(request);
            }
            Log::get().warn("Show", "Neither zenity nor kdialog is installed, so \"" + request.title +
                                        "\" cannot be shown.");
            return nullptr;
        }
        auto picker = std::make_unique<ProgramPicker>();
        std::string error;
        if (!picker->start(program, picker_arguments(name, request), error)) {
            Log::get().warn("Show", "Could not start " + program.string() + ": " + error);
            return nullptr;
        }
        return picker;
    };
}

}  // namespace vh
