// Cues copied and pasted through the X11 clipboard as the program has it (the widget library's
// GLFW back end), with xclip as the other program. Run under Xvfb by controller_clipboard_xvfb.
#include "controller_rig.h"

#include "show/clipboard.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace vh::test {
namespace clipboard_x11_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs a shell command on a thread of its own and gives back its output, while this thread
// answers the X server: the clipboard's owner hands its text over only from its event loop.
std::string output_while_pumping(const std::string& command) {
    std::atomic<bool> done{false};
    std::string out;
    std::thread reader([&] {
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n = 0;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
            pclose(pipe);
        }
        done = true;
    });
    while (!done) {
        glfwPollEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    return out;
}

class ControllerClipboardX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY")) glfw_ = glfwInit() == GLFW_TRUE;
    }
    static void TearDownTestSuite() {
        if (glfw_) glfwTerminate();
        glfw_ = false;
    }

    void SetUp() override {
        // Registered only to run under Xvfb: without a display this is a failure, not a skip.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        ASSERT_TRUE(glfw_);
        ASSERT_EQ(std::system("command -v xclip >/dev/null"), 0) << "xclip is not installed";
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window_ = glfwCreateWindow(64, 64, "clipboard test", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ASSERT_TRUE(ImGui_ImplGlfw_InitForOther(window_, false));
    }

    void TearDown() override {
        if (ImGui::GetCurrentContext()) {
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext();
        }
        if (window_) glfwDestroyWindow(window_);
    }

    static bool glfw_;
    GLFWwindow* window_ = nullptr;
};

bool ControllerClipboardX11::glfw_ = false;

std::vector<std::string> x11_numbers(const ShowController& c) {
    std::vector<std::string> out;
    for (const Cue& cue : c.history.show().main_list().cues) out.push_back(cue.number);
    return out;
}

TEST_F(ControllerClipboardX11, CopiedCuesReachOtherProgramsAndCuesFromAnotherShowPasteIntoTheGap) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string one = rig.add_cue("1");
    const std::string two = rig.add_cue("2");
    c.edit_cue(two, "Name", [](Cue& cue) { cue.name = "Intro"; });

    // Copy: another program reads the cues as the clipboard's text.
    c.select_cue(two);
    c.copy_selected();
    EXPECT_TRUE(c.local_clipboard_.empty()) << "the system clipboard, not the controller's own";
    const std::string copied = output_while_pumping("timeout 20 xclip -selection clipboard -o");
    EXPECT_THAT(copied, HasSubstr("\"format\": \"vanehost-cues\""));
    const std::vector<Cue> read_back = cues_from_clipboard_text(copied);
    ASSERT_EQ(read_back.size(), 1u);
    EXPECT_EQ(read_back[0].id, two);
    EXPECT_EQ(read_back[0].name, "Intro");

    // Paste: cues another show put on the clipboard, one of them ending at a cue left behind.
    Cue first;
    first.id = "other-a";
    first.number = "1";
    first.name = "From elsewhere";
    Sound& kept = first.sounds.emplace_back();
    kept.id = "other-s1";
    kept.end.kind = end_at_cue;
    kept.end.cue = "other-b";  // pasted too: follows the copy
    Cue second;
    second.id = "other-b";
    second.number = "2";
    Sound& orphan = second.sounds.emplace_back();
    orphan.id = "other-s2";
    orphan.end.kind = end_at_cue;
    orphan.end.cue = "other-c";  // stays behind in the other show
    const std::filesystem::path file = rig.root / "other-cues.json";
    std::ofstream(file) << cues_to_clipboard_text({first, second}, "another-show-id");
    // xclip stays to serve the text until someone else owns the clipboard.
    ASSERT_EQ(std::system(("timeout 60 xclip -selection clipboard -i '" + file.string() + "' >/dev/null 2>&1").c_str()),
              0);
    // Its server process takes the clipboard a moment after the command returns.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (c.read_clipboard().find("\"show\": \"another-show-id\"") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        glfwPollEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_THAT(c.read_clipboard(), HasSubstr("\"show\": \"another-show-id\""));

    c.select_cue(one);
    enginetest::LogWatch log;
    c.paste();
    EXPECT_EQ(c.history.undo_label(), "Paste");
    EXPECT_THAT(x11_numbers(c), ElementsAre("1", "1.5", "1.6", "2"));
    const CueList& list = c.history.show().main_list();
    EXPECT_NE(list.cues[1].id, "other-a") << "new ids";
    EXPECT_NE(list.cues[2].id, "other-b");
    EXPECT_EQ(list.cues[1].name, "From elsewhere");
    EXPECT_EQ(list.cues[1].sounds.at(0).end.cue, list.cues[2].id);
    EXPECT_EQ(list.cues[2].sounds.at(0).end.kind, end_with_cue);
    const std::vector<std::string> warnings = log.take("Show");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("it now ends with its cue."));

    // Taking the clipboard back lets xclip go.
    c.write_clipboard("done");
    EXPECT_EQ(output_while_pumping("timeout 20 xclip -selection clipboard -o"), "done");
}

}  // namespace clipboard_x11_test
}  // namespace vh::test
